// P/Invoke declarations of Parvello.dll for C# and other .NET hosts.
//
// Parvello.dll comes as a 32-bit and a 64-bit DLL; a process loads the one
// of its own size. An x86 host takes the 32-bit DLL, an x64 host the 64-bit
// one; AnyCPU runs as a 64-bit process on 64-bit Windows (unless "Prefer
// 32-bit" is set) and then loads the 64-bit DLL. These declarations serve
// both: IntPtr is as wide as the process's pointers, int and ushort keep
// their sizes, and the calling convention is Winapi: the platform's own,
// stdcall on 32-bit Windows and cdecl on Linux, which is what the library
// is there (on i386 Linux the two differ; x64 has one convention).
//
// A text result is the library's memory, not the host's. It is declared
// IntPtr and copied with Marshal.PtrToStringAnsi: a `string` return would
// make the marshaller free the library's buffer, which corrupts the heap.
// Copy it before the same export is called again on the same thread.
//
// On Linux the same exports come from libparvello.so.1. On .NET 5 and
// later the resolver below loads it in place of Parvello.dll. Mono reads
// the name from ParvelloInterop.dll.config, shipped beside this file: build
// this file into ParvelloInterop.dll and put the config beside it, or, when
// this file is built into the host itself, name the config after the host
// (MyHost.exe.config). Either library is found beside the program or where
// the system loader looks.
using System;
using System.Runtime.InteropServices;

namespace ParvelloInterop
{
    public static class NativeMethods
    {
        public const string Library = "Parvello.dll";

#if NET5_0_OR_GREATER
        // The library's name on Linux, for the loader.
        public const string LinuxLibrary = "libparvello.so.1";

        // Registered as the module loads, before any export is called. An
        // assembly has one resolver: a host building this file into its own
        // assembly and resolving names of its own folds this one into it.
#pragma warning disable CA2255 // a module initializer in a library: this is the one place before every call
        [System.Runtime.CompilerServices.ModuleInitializer]
        internal static void UseLinuxLibrary()
        {
            NativeLibrary.SetDllImportResolver(typeof(NativeMethods).Assembly, (name, assembly, paths) => {
                IntPtr handle = IntPtr.Zero;
                if (name == Library && !OperatingSystem.IsWindows())
                    NativeLibrary.TryLoad(LinuxLibrary, assembly, paths, out handle);
                return handle;
            });
        }
#pragma warning restore CA2255
#endif

        [DllImport(Library, EntryPoint = "GetAppVersion", CallingConvention = CallingConvention.Winapi,
                   CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int GetAppVersion(string path, ref ushort part1, ref ushort part2, ref ushort part3,
                                               ref ushort part4);

        [DllImport(Library, EntryPoint = "GetPrinterPaper", CallingConvention = CallingConvention.Winapi,
                   CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern IntPtr GetPrinterPaper(string printer, string port);

        [DllImport(Library, EntryPoint = "GetPrinterPaperDetails", CallingConvention = CallingConvention.Winapi,
                   CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern IntPtr GetPrinterPaperDetails(string printer, string port);

        // name may be null.
        [DllImport(Library, EntryPoint = "IsProgramRun", CallingConvention = CallingConvention.Winapi,
                   CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern int IsProgramRun(string name);

        [DllImport(Library, EntryPoint = "convert", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int convert(int value);

        [DllImport(Library, EntryPoint = "dectohex", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern IntPtr dectohex(int value);

        [DllImport(Library, EntryPoint = "getcupid", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern IntPtr getcupid();

        [DllImport(Library, EntryPoint = "pbcompress", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int pbcompress(int value);

        [DllImport(Library, EntryPoint = "pbdecompress", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern int pbdecompress(int value);

        // Writes the time value, or -1, into slot; the address it answers
        // is that of the marshalled slot and means nothing after the call.
        [DllImport(Library, EntryPoint = "setNewTime", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern IntPtr setNewTime(ref int slot);

        [DllImport(Library, EntryPoint = "setstring2", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern IntPtr setstring2(IntPtr pointer);

        [DllImport(Library, EntryPoint = "setstring", CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern IntPtr setstring();
    }

    // The exports with their texts copied into strings at once.
    public static class Parvello
    {
        public static bool GetAppVersion(string path, out ushort[] parts)
        {
            ushort a = 0, b = 0, c = 0, d = 0;
            bool read = NativeMethods.GetAppVersion(path, ref a, ref b, ref c, ref d) != 0;
            parts = new[] { a, b, c, d };
            return read;
        }

        public static string GetPrinterPaper(string printer, string port)
        {
            return Marshal.PtrToStringAnsi(NativeMethods.GetPrinterPaper(printer, port));
        }

        public static string GetPrinterPaperDetails(string printer, string port)
        {
            return Marshal.PtrToStringAnsi(NativeMethods.GetPrinterPaperDetails(printer, port));
        }

        public static bool IsProgramRun(string name)
        {
            return NativeMethods.IsProgramRun(name) != 0;
        }

        public static int Convert(int value)
        {
            return NativeMethods.convert(value);
        }

        public static int PbCompress(int value)
        {
            return NativeMethods.pbcompress(value);
        }

        public static int PbDecompress(int value)
        {
            return NativeMethods.pbdecompress(value);
        }

        public static IntPtr SetString2(IntPtr pointer)
        {
            return NativeMethods.setstring2(pointer);
        }

        public static string DecToHex(int value)
        {
            return Marshal.PtrToStringAnsi(NativeMethods.dectohex(value));
        }

        public static string GetCupId()
        {
            return Marshal.PtrToStringAnsi(NativeMethods.getcupid());
        }

        public static string SetString()
        {
            return Marshal.PtrToStringAnsi(NativeMethods.setstring());
        }

        public static int SetNewTime()
        {
            int slot = 0;
            NativeMethods.setNewTime(ref slot);
            return slot;
        }
    }
}
