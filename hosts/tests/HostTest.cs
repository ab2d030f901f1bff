// The C# declarations against the library: real answers, through the
// declarations as shipped.
//   mono HostTest.exe MASK SETSTRING [PARVELLO_DLL]
using System;
using System.Runtime.InteropServices;
using ParvelloInterop;

static class HostTest
{
    static int failures;

    static void Check(bool condition, string what)
    {
        if (condition) return;
        Console.WriteLine("C# host: failed: " + what);
        ++failures;
    }

    static int Main(string[] args)
    {
        int mask = Convert.ToInt32(args[0], 16);
        Check(Parvello.DecToHex(-256) == "FFFFFF00", "dectohex(-256) is FFFFFF00");
        // Texts of two exports stay side by side.
        IntPtr hex = NativeMethods.dectohex(255);
        IntPtr cpu = NativeMethods.getcupid();
        Check(Marshal.PtrToStringAnsi(hex) == "000000FF", "the dectohex text survives a getcupid call");
        string id = Marshal.PtrToStringAnsi(cpu);
        Check(id.Length > 33 && id[id.Length - 33] == '-', "getcupid is vendor-32 hex digits: " + id);
        Check(NativeMethods.convert(0) == mask && Parvello.Convert(Parvello.Convert(0x12345678)) == 0x12345678,
              "convert XORs the mask and undoes itself");
        Check(Parvello.PbDecompress(Parvello.PbCompress(0x7FFFFF5A)) == 0x5A &&
              (NativeMethods.pbcompress(-1) & ~0xFF) == 0, "pbcompress answers a byte that pbdecompress undoes");
        Check(Parvello.SetString() == args[1], "setstring is " + args[1]);
        Check(NativeMethods.setstring() == NativeMethods.setstring(), "setstring answers one buffer");
        Check(Parvello.SetString2(new IntPtr(4096)) == new IntPtr(4096), "setstring2 answers its argument");
        Check(Parvello.SetNewTime() == 946080000, "setNewTime in UTC is 946080000");
        Check(!Parvello.IsProgramRun(null), "IsProgramRun(null) is 0");
        Check(Parvello.IsProgramRun(System.IO.Path.GetFileName(System.Diagnostics.Process.GetCurrentProcess().MainModule.FileName)),
              "IsProgramRun knows the running host");

        ushort a = 0xBEEF, b = 0xBEEF, c = 0xBEEF, d = 0xBEEF;
        Check(NativeMethods.GetAppVersion("/no/such/file.dll", ref a, ref b, ref c, ref d) == 0 && a == 0xBEEF,
              "GetAppVersion of a missing file is 0, its slots untouched");
        if (args.Length > 3) {
            ushort[] parts;
            Check(Parvello.GetAppVersion(args[3], out parts) && string.Join(".", parts) == args[2],
                  "GetAppVersion of Parvello.dll is " + args[2]);
        }

        Check(Parvello.GetPrinterPaper("NoSuchParvelloPrinter", "") == "", "an unknown printer has no papers");
        string names = Parvello.GetPrinterPaper("ParvelloSample", "");
        string details = Parvello.GetPrinterPaperDetails("ParvelloSample", "");
        Check(names.Length > 0 && names.Split('\n').Length == details.Split('\n').Length,
              "the sample printer's names and details list the same forms");
        Check(details.Split('\n')[0].Split('\t').Length == 4, "a detail line is name, width, height, code");

        Console.WriteLine(failures == 0 ? "C# host: ok" : "C# host: FAILED");
        return failures;
    }
}
