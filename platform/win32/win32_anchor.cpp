// Anchor of the Windows stand-in library.
namespace VeWin32Anchor { int linked = 1; }
