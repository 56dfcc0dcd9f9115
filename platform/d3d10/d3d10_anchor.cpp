// Anchor of the Direct3D 10 stand-in library.
namespace VeD3D10Anchor { int linked = 1; }
