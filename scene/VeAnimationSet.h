#pragma once
// A named set of animation curves, stored as a zip archive: "manifest.txt"
// names the curves, and the curve streams lie either one per member
// (version 1.0, member named after the curve with ".an") or back to back in
// the member "PackedAnimation" (version 1.1). Light sets and fly-paths are
// animation sets too.
//
// Every enumeration runs in the hash map's slot order, so the manifest, the
// stored streams and GetAllCurveNames agree. The set shares its curves: a
// curve outlives the set while a handle holds it.

#include "foundation/VeCountedPtr.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeString.h"
#include "scene/VeAnimationCurve.h"

class VeAnimationSet
{
public:
    typedef VeHashMap<VeString, VeCountedPtr<VeAnimationCurve>> CurveMap;

    VeAnimationSet();
    // The Lua values that stand for the set read as missing objects.
    virtual ~VeAnimationSet();

    // A new set loaded from the archive, or null when the load fails.
    static VeAnimationSet* CreateFromFile(const VeString& fileName);
    // Adds the archive's curves (a name already present is replaced, with a
    // warning). All or nothing: a failed load leaves the set as it was.
    bool LoadFile(const VeString& fileName);
    // Writes the set as a new archive; packed selects version 1.1. A failed
    // save leaves the partly written archive on disk.
    bool SaveToFile(const VeString& fileName, bool packed = true) const;

    // False (after an error) for an empty curve or a name already taken.
    bool AddCurve(const VeString& name, VeCountedPtr<VeAnimationCurve> curve);
    // Shares every curve of other, replacing curves of equal names.
    void AddCurvesFromSet(const VeAnimationSet& other);
    bool RemoveCurve(const VeString& name);
    // The curve, or an empty handle.
    VeCountedPtr<VeAnimationCurve> GetCurve(const VeString& name) const;
    VeStringList GetAllCurveNames() const;
    uint32_t GetNumCurves() const { return m_curves.GetCount(); }
    // The longest curve's length; 0 for an empty set.
    float GetMaxAnimationLength() const;
    // Removes every curve; the map keeps its capacity.
    void Clear() { m_curves.Clear(); }

    const CurveMap& GetCurves() const { return m_curves; }

private:
    VeAnimationSet(const VeAnimationSet&) = delete;
    VeAnimationSet& operator=(const VeAnimationSet&) = delete;

    CurveMap m_curves;
};
