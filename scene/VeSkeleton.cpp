/*
 * Keeps a bone hierarchy in parallel arrays of bones, parent indices and inverse bind matrices,
 * with a map from name to index, and reads and writes it as text. AddBone fills them all together,
 * so one index fits every array. It can link a bone only to one added earlier, so a parent's index
 * is always below its child's; ConvertBonesToWorldSpace needs that order for its single forward
 * pass. ConstructFromFile builds through AddBone, and SaveToFile writes in index order, which
 * keeps parents ahead of children on the next read.
 */
#include "scene/VeSkeleton.h"

#include "foundation/VeFile.h"
#include "foundation/VeLogManager.h"
#include "foundation/VeToluaObjects.h"
#include "scene/VeTextLines.h"

#include <clocale>
#include <locale.h>
#include <memory>

namespace
{

const char* const kVersion1 = "[VeSkeleton v1]";
const char* const kVersion2 = "[VeSkeleton v2]";
const char* const kSyntaxError = "Syntax error in skeleton file.";
const char* const kWriteError = "I/O error while writing skeleton file.";

void LogError(const VeString& text, int line)
{
    VeLogManager::GetRef()->Log(text, VE_LOG_ERROR, __FILE__, line);
}

// Numbers are written with a decimal point whatever the process locale, as
// the reader expects them.
class CLocaleScope
{
public:
    // The change applies to the calling thread only. If the locale cannot be made, both members
    // stay null and the current locale is left in use.
    CLocaleScope() : m_c(newlocale(LC_NUMERIC_MASK, "C", nullptr)), m_old(m_c ? uselocale(m_c) : nullptr) {}
    ~CLocaleScope()
    {
        if (m_c)
        {
            // The old locale is put back first, because a locale must not be freed while the
            // thread still uses it.
            uselocale(m_old);
            freelocale(m_c);
        }
    }

private:
    // Must stay declared before m_old, whose initializer reads it.
    locale_t m_c;
    locale_t m_old;
};

} // namespace

VeBone::VeBone(const VeString& name, const VeMatrix4& transform)
    : m_name(name), m_transform(transform), m_parent(nullptr)
{
}

VeBone::~VeBone()
{
    VeToluaObjectDied(this);
}

VeSkeleton::VeSkeleton() : m_nameIndex(8, 0.5f) {}

VeSkeleton::~VeSkeleton()
{
    // The skeleton reports its own end first; each bone then reports its own as it is deleted.
    VeToluaObjectDied(this);
    for (VeBone* bone : m_bones)
        delete bone;
}

void VeSkeleton::AddBone(VeBone* bone, const VeString& parentName)
{
    if (!bone)
    {
        LogError("Attempted to add a null bone to the skeleton.", __LINE__);
        return;
    }
    // The parent is looked up before the bone's own name is entered, so a
    // bone that names itself as parent finds an earlier bone of that name
    // (or none) and never becomes its own parent. An empty parent name is a
    // root, as the writer writes it, even when a bone has an empty name.
    VeHashMap<VeString, uint32_t>::Iterator it =
        parentName.IsEmpty() ? m_nameIndex.End() : m_nameIndex.Find(parentName);
    // A parent name that is not found is not logged: the bone becomes a root with index -1.
    const int32_t parent = it == m_nameIndex.End() ? -1 : static_cast<int32_t>(it.Get()->value);
    // The count before the push is the new bone's index. A repeated name now leads to the new
    // bone, while the older one stays reachable by index and keeps its children.
    m_nameIndex[bone->m_name] = m_bones.GetCount();
    m_bones.PushBack(bone);
    m_parentIndices.PushBack(parent);
    // The bone's transform is taken as its bind pose in the skeleton's space, not relative to the
    // parent. The inverse is computed once, here.
    m_inverseBinds.PushBack(bone->m_transform.Inverse());
    if (parent >= 0)
        bone->m_parent = m_bones[static_cast<uint32_t>(parent)];
}

const VeBone* VeSkeleton::GetBoneByIndex(uint32_t index) const
{
    return index < m_bones.GetCount() ? m_bones[index] : nullptr;
}

const VeBone* VeSkeleton::GetBoneByName(const VeString& name) const
{
    VeHashMap<VeString, uint32_t>::Iterator it = m_nameIndex.Find(name);
    return it == m_nameIndex.End() ? nullptr : m_bones[it.Get()->value];
}

int32_t VeSkeleton::GetParentIndex(uint32_t index) const
{
    return index < m_parentIndices.GetCount() ? m_parentIndices[index] : -1;
}

void VeSkeleton::ConvertBonesToWorldSpace(VeArray<VeMatrix4>& matrices) const
{
    const uint32_t n = m_bones.GetCount();
    // A longer array is accepted, and its extra entries are left alone. A shorter one is refused
    // before anything is changed.
    if (matrices.GetCount() < n)
    {
        VeString text;
        text.Format("ConvertBonesToWorldSpace: %u matrices for %u bones.", matrices.GetCount(), n);
        LogError(text, __LINE__);
        return;
    }
    // Works in place. For a chain 0, 1, 2, entry 1 becomes m0 * m1, and entry 2 then multiplies
    // that result by its own matrix, giving m0 * m1 * m2.
    for (uint32_t i = 0; i < n; ++i)
        if (m_parentIndices[i] >= 0)
            matrices[i] = matrices[static_cast<uint32_t>(m_parentIndices[i])] * matrices[i];
    // Needs its own loop: children must see the parent's plain world matrix, without its inverse
    // bind. A bone standing in its bind pose ends up with the identity.
    for (uint32_t i = 0; i < n; ++i)
        matrices[i] = matrices[i] * m_inverseBinds[i];
}

VeSkeleton* VeSkeleton::ConstructFromFile(VeFile* file)
{
    VeTextLines lines;
    if (!file || !lines.Read(file, false))
    {
        LogError("I/O error reading skeleton file.", __LINE__);
        return nullptr;
    }
    if (lines.GetCount() <= 1)
    {
        LogError("Not enough lines in Skeleton file!", __LINE__);
        return nullptr;
    }
    // Three lines hold name, matrix and parent name; the older form has one more after the name.
    // Two bones in the newer form need 2 * 3 = 6 lines after the version and the count.
    uint32_t linesPerBone;
    if (lines[0] == kVersion2)
        linesPerBone = 3;
    else if (lines[0] == kVersion1)
        linesPerBone = 4;
    else
    {
        LogError("Unsupported skeleton file version!  You may need to re-build Velko.", __LINE__);
        return nullptr;
    }
    VeString scratch;
    int32_t count = 0;
    if (!VeTextLines::ToInt(lines[1], scratch, &count))
    {
        LogError(kSyntaxError, __LINE__);
        return nullptr;
    }
    // In 64 bits: a huge count times the lines per bone must not wrap.
    if (count < 0 || static_cast<int64_t>(lines.GetCount()) - 2 < static_cast<int64_t>(count) * linesPerBone)
    {
        LogError("Not enough lines in skeleton file.", __LINE__);
        return nullptr;
    }
    // The smart pointer frees the skeleton and the bones added so far when a later line is bad.
    std::unique_ptr<VeSkeleton> skeleton(new VeSkeleton());
    VeTextTokens tokens;
    uint32_t line = 2;
    for (int32_t b = 0; b < count; ++b)
    {
        const VeString name = lines[line++].ToString();
        // The extra line of the older form is skipped unread.
        if (linesPerBone == 4)
            ++line;
        VeTextLines::Split(lines[line++], false, tokens);
        float elements[16];
        // Tokens beyond the sixteenth are ignored. The first bad number ends the loop, and the
        // partly filled array is then never used.
        bool ok = tokens.GetCount() >= 16;
        for (uint32_t e = 0; ok && e < 16; ++e)
            ok = VeTextLines::ToFloat(tokens[e], scratch, &elements[e]);
        if (!ok)
        {
            LogError(kSyntaxError, __LINE__);
            return nullptr;
        }
        VeMatrix4 transform;
        transform.SetFromArray(elements);
        // The new bone belongs to the skeleton from here on. Its parent must stand earlier in the
        // file, or the bone becomes a root.
        skeleton->AddBone(new VeBone(name, transform), lines[line++].ToString());
    }
    return skeleton.release();
}

bool VeSkeleton::SaveToFile(VeFile* file) const
{
    CLocaleScope cLocale;
    VeString text;
    text.Format("%u\n", m_bones.GetCount());
    if (!file || !file->Write(VeString(kVersion2) + "\n") || !file->Write(text))
    {
        LogError(kWriteError, __LINE__);
        return false;
    }
    // The first failed write stops the loop, which leaves the file with what was written up to
    // then.
    bool ok = true;
    for (uint32_t i = 0; ok && i < m_bones.GetCount(); ++i)
    {
        const VeBone* bone = m_bones[i];
        float elements[16];
        bone->m_transform.GetAsArray(elements);
        text.Clear();
        // Six decimals are written, so a value such as 0.0000001 is stored as zero.
        for (float e : elements)
            text.AppendFormat("%f ", e);
        // A root still gets an empty parent line: it keeps the three lines per bone and is read
        // back as no parent.
        ok = file->Write(bone->m_name + "\n") && file->Write(text + "\n") &&
             file->Write((bone->m_parent ? bone->m_parent->m_name : VeString()) + "\n");
    }
    if (!ok)
        LogError(kWriteError, __LINE__);
    return ok;
}
