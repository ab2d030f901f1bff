// JNA declarations of Parvello.dll and libparvello.so.1 for Java hosts.
//
// Parvello.dll comes as a 32-bit and a 64-bit DLL; a JVM loads the one of
// its own size (a 64-bit JVM takes the 64-bit DLL). The exports are
// __stdcall in the 32-bit DLL and C functions (cdecl) in libparvello.so.1,
// so the calling convention is chosen by platform; x64 has one convention.
//
// A text result is the library's memory: JNA copies a `String` result at
// once and never frees what it points to. Text arguments go in the
// platform's default encoding (jna.encoding), the ANSI code page on
// Windows. int32_t is int, a uint16_t slot a ShortByReference, whose value
// is read as unsigned with Short.toUnsignedInt.
//
//   javac -cp /usr/share/java/jna.jar -d classes Parvello.java MyHost.java
//   java -cp /usr/share/java/jna.jar:classes MyHost       (Windows: jna.jar;classes)
//
// JNA finds Parvello.dll beside the program, on the PATH or in
// jna.library.path; libparvello.so.1 where the system loader looks, or in
// jna.library.path.
package parvello;

import com.sun.jna.Function;
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;
import com.sun.jna.Pointer;
import com.sun.jna.ptr.IntByReference;
import com.sun.jna.ptr.ShortByReference;
import java.util.Collections;

public interface Parvello extends Library {
    String LIBRARY = Platform.isWindows() ? "Parvello" : "libparvello.so.1";

    Parvello INSTANCE = Native.load(LIBRARY, Parvello.class,
            Collections.singletonMap(Library.OPTION_CALLING_CONVENTION,
                    Platform.isWindows() ? Function.ALT_CONVENTION : Function.C_CONVENTION));

    int GetAppVersion(String path, ShortByReference part1, ShortByReference part2, ShortByReference part3,
            ShortByReference part4);

    String GetPrinterPaper(String printer, String port);

    String GetPrinterPaperDetails(String printer, String port);

    // name may be null.
    int IsProgramRun(String name);

    int convert(int value);

    String dectohex(int value);

    String getcupid();

    int pbcompress(int value);

    int pbdecompress(int value);

    Pointer setNewTime(IntByReference slot);

    Pointer setstring2(Pointer pointer);

    String setstring();
}
