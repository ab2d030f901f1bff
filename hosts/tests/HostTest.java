// The Java (JNA) declarations against the library: real answers, through
// the declarations as shipped.
//   java -cp jna.jar:classes HostTest MASK SETSTRING VERSION [PARVELLO_DLL]
import com.sun.jna.Memory;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.IntByReference;
import com.sun.jna.ptr.ShortByReference;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Paths;
import parvello.Parvello;

public class HostTest {
    static int failures;

    static void check(boolean condition, String what) {
        if (condition) return;
        System.out.println("Java host: failed: " + what);
        ++failures;
    }

    public static void main(String[] args) throws Exception {
        Parvello lib = Parvello.INSTANCE;
        int mask = Integer.parseInt(args[0], 16);
        check(lib.dectohex(-256).equals("FFFFFF00"), "dectohex(-256) is FFFFFF00");
        String id = lib.getcupid();
        check(id.length() > 33 && id.charAt(id.length() - 33) == '-', "getcupid is vendor-32 hex digits: " + id);
        check(lib.convert(0) == mask && lib.convert(lib.convert(0x12345678)) == 0x12345678,
                "convert XORs the mask and undoes itself");
        check(lib.pbdecompress(lib.pbcompress(0x7FFFFF5A)) == 0x5A && (lib.pbcompress(-1) & ~0xFF) == 0,
                "pbcompress answers a byte that pbdecompress undoes");
        check(lib.setstring().equals(args[1]), "setstring is " + args[1]);
        Pointer some = new Memory(8);
        check(some.equals(lib.setstring2(some)) && lib.setstring2(null) == null, "setstring2 answers its argument");
        IntByReference slot = new IntByReference(0xDEADBEEF);
        check(slot.getPointer().equals(lib.setNewTime(slot)) && slot.getValue() == 946080000,
                "setNewTime in UTC writes 946080000 and answers its slot");
        check(lib.IsProgramRun(null) == 0, "IsProgramRun(null) is 0");
        String self = Files.readSymbolicLink(Paths.get("/proc/self/exe")).getFileName().toString();
        check(lib.IsProgramRun(self) == 1, "IsProgramRun knows the running host, " + self);

        ShortByReference[] part = {new ShortByReference((short) 0xBEEF), new ShortByReference((short) 0xBEEF),
            new ShortByReference((short) 0xBEEF), new ShortByReference((short) 0xBEEF)};
        check(lib.GetAppVersion("/no/such/file.dll", part[0], part[1], part[2], part[3]) == 0
                && part[0].getValue() == (short) 0xBEEF, "GetAppVersion of a missing file is 0, its slots untouched");
        if (args.length > 3) {
            check(lib.GetAppVersion(args[3], part[0], part[1], part[2], part[3]) == 1
                    && (Short.toUnsignedInt(part[0].getValue()) + "." + Short.toUnsignedInt(part[1].getValue()) + "."
                       + Short.toUnsignedInt(part[2].getValue()) + "." + Short.toUnsignedInt(part[3].getValue()))
                               .equals(args[2]),
                    "GetAppVersion of Parvello.dll is " + args[2]);
        }

        check(lib.GetPrinterPaper("NoSuchParvelloPrinter", "").isEmpty(), "an unknown printer has no papers");
        check(lib.GetPrinterPaper(null, null).isEmpty(), "a null printer has no papers");
        String names = lib.GetPrinterPaper("ParvelloSample", "");
        String details = lib.GetPrinterPaperDetails("ParvelloSample", "");
        check(!names.isEmpty() && names.split("\n").length == details.split("\n").length,
                "the sample printer's names and details list the same forms");
        check(details.split("\n")[0].split("\t").length == 4, "a detail line is name, width, height, code");

        System.out.println(failures == 0 ? "Java host: ok" : "Java host: FAILED");
        System.exit(failures == 0 ? 0 : 1);
    }
}
