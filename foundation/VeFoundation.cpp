// Anchor of the foundation library; the subsystem's sources sit beside it.
namespace VeFoundationAnchor { int linked = 1; }
