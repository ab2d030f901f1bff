// Calls Parvello from C# through the shipped declarations (hosts/csharp):
// build them into ParvelloInterop.dll, with ParvelloInterop.dll.config
// beside it under mono on Linux.
//
//   mcs -target:library -out:ParvelloInterop.dll Parvello.cs
//   mcs -r:ParvelloInterop.dll -out:Example.exe Example.cs
//   mono Example.exe [FILE [PRINTER]]        (Windows: Example.exe, Parvello.dll beside it)
//
// A 32-bit process (platform target x86) takes the 32-bit DLL, a 64-bit one
// (x64, or AnyCPU on 64-bit Windows) the 64-bit DLL.
using System;
using ParvelloInterop;

static class Example
{
    static int Main(string[] args)
    {
        // The wrappers copy each text at once: the strings are the host's.
        Console.WriteLine("dectohex(255) = " + Parvello.DecToHex(255));
        Console.WriteLine("getcupid() = " + Parvello.GetCupId());
        if (args.Length > 0)
        {
            ushort[] parts;
            if (Parvello.GetAppVersion(args[0], out parts))
                Console.WriteLine("GetAppVersion({0}) = {1}.{2}.{3}.{4}", args[0], parts[0], parts[1], parts[2], parts[3]);
            else
                Console.WriteLine("GetAppVersion({0}): no version information", args[0]);
        }
        if (args.Length > 1)
        {
            string forms = Parvello.GetPrinterPaperDetails(args[1], "");
            Console.Write("GetPrinterPaperDetails({0}):\n{1}", args[1], forms != "" ? forms : "(no such printer, or no forms)\n");
        }
        return 0;
    }
}
