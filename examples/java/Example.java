// Calls Parvello from Java through the shipped JNA declarations
// (hosts/java/Parvello.java) and Debian's libjna-java.
//
//   javac -cp /usr/share/java/jna.jar -d classes HOSTS/java/Parvello.java Example.java
//   java -cp /usr/share/java/jna.jar:classes Example [FILE [PRINTER]]
//
// HOSTS is /usr/share/parvello/hosts (Debian packages) or the release's
// share/doc/parvello/hosts. With the tarball in DIR, add
// -Djna.library.path=DIR/lib to java; on Windows jna.jar;classes, and
// Parvello.dll of the JVM's size beside the program or on the PATH.
import com.sun.jna.ptr.ShortByReference;
import parvello.Parvello;

public class Example {
    public static void main(String[] args) {
        Parvello lib = Parvello.INSTANCE;
        // Each String result is a copy of the library's text.
        System.out.println("dectohex(255) = " + lib.dectohex(255));
        System.out.println("getcupid() = " + lib.getcupid());
        if (args.length > 0) {
            ShortByReference[] part = {new ShortByReference(), new ShortByReference(), new ShortByReference(),
                new ShortByReference()};
            if (lib.GetAppVersion(args[0], part[0], part[1], part[2], part[3]) == 1)
                System.out.printf("GetAppVersion(%s) = %d.%d.%d.%d%n", args[0], Short.toUnsignedInt(part[0].getValue()),
                        Short.toUnsignedInt(part[1].getValue()), Short.toUnsignedInt(part[2].getValue()),
                        Short.toUnsignedInt(part[3].getValue()));
            else
                System.out.println("GetAppVersion(" + args[0] + "): no version information");
        }
        if (args.length > 1) {
            String forms = lib.GetPrinterPaperDetails(args[1], "");
            System.out.print("GetPrinterPaperDetails(" + args[1] + "):\n"
                    + (forms.isEmpty() ? "(no such printer, or no forms)\n" : forms));
        }
    }
}
