#pragma once
// A model's bones in parent-first order, each with a name, a bind transform
// and a parent, and the skeleton text file:
//   [VeSkeleton v2]            (or v1, which has one ignored line per bone)
//   <bone count>
//   per bone: name / (v1: ignored line) / 16 floats at single blanks / parent name
// A parent is found only among the bones added before its child; a bone whose
// parent name is not found is a root.

#include "foundation/VeArray.h"
#include "foundation/VeHashMap.h"
#include "foundation/VeMatrix4.h"
#include "foundation/VeString.h"

class VeFile;

class VeBone
{
public:
    VeBone(const VeString& name, const VeMatrix4& transform);
    // The Lua values that stand for the bone read as missing objects.
    ~VeBone();

    const VeString& GetName() const { return m_name; }
    const VeMatrix4& GetBoneTransform() const { return m_transform; }
    // Null for a root; set when the bone joins a skeleton.
    const VeBone* GetParent() const { return m_parent; }

private:
    friend class VeSkeleton;

    VeString m_name;
    VeString m_parentName; // kept empty; nothing reads it
    VeMatrix4 m_transform;
    const VeBone* m_parent;
};

class VeSkeleton
{
public:
    VeSkeleton();
    // Deletes the bones; the Lua values that stand for the skeleton read as
    // missing objects.
    ~VeSkeleton();

    // A new skeleton owned by the caller, or null after logging.
    static VeSkeleton* ConstructFromFile(VeFile* file);
    // Writes version 2.
    bool SaveToFile(VeFile* file) const;

    // Takes ownership of bone; a null bone is refused with an error.
    void AddBone(VeBone* bone, const VeString& parentName);
    uint32_t GetNumBones() const { return m_bones.GetCount(); }
    // Null when absent.
    const VeBone* GetBoneByIndex(uint32_t index) const;
    // The last bone added under that name, or null.
    const VeBone* GetBoneByName(const VeString& name) const;
    // The parent's index, or -1 for a root (and for an index out of range).
    int32_t GetParentIndex(uint32_t index) const;

    // matrices[i] is bone i's animated transform relative to its parent;
    // each becomes its model-space transform times the inverse of the bone's
    // bind transform. Fewer matrices than bones: an error, nothing changed.
    void ConvertBonesToWorldSpace(VeArray<VeMatrix4>& matrices) const;

private:
    VeSkeleton(const VeSkeleton&) = delete;
    VeSkeleton& operator=(const VeSkeleton&) = delete;

    VeArray<VeBone*> m_bones;
    VeArray<int32_t> m_parentIndices;
    // Each bone's bind transform inverted once, when the bone is added.
    VeArray<VeMatrix4> m_inverseBinds;
    VeHashMap<VeString, uint32_t> m_nameIndex;
};
