// libFuzzer target: the input read as a skeleton file. A skeleton that loads
// is converted to world space, saved and loaded again, and must keep its
// names, parents and order.
#include "fuzz_support.h"
#include "foundation/file_test_support.h"
#include "scene/VeSkeleton.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using velko_test::MemoryFile;

// Checks a save and reload round trip, using abort() to turn a broken promise into a crash the
// fuzzer records. Input that doesn't load is an ordinary result and returns 0. The saved text
// comes from the skeleton after its conversion calls, so the comparison covers the converted
// state.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryFile file("skeleton.txt", std::string(reinterpret_cast<const char*>(data), size), nullptr);
    std::unique_ptr<VeSkeleton> skeleton(VeSkeleton::ConstructFromFile(&file));
    if (!skeleton)
        return 0;
    const uint32_t n = skeleton->GetNumBones();
    VeArray<VeMatrix4> matrices;
    for (uint32_t i = 0; i < n; ++i)
        matrices.PushBack(VeMatrix4::IDENTITY);
    skeleton->ConvertBonesToWorldSpace(matrices);
    // Converts again with one matrix fewer than there are bones, to exercise the mismatch. An
    // empty skeleton has no matrix to pop.
    if (n > 0)
    {
        matrices.PopBack();
        skeleton->ConvertBonesToWorldSpace(matrices);
    }

    std::string text;
    MemoryFile out("saved.txt", "", &text);
    if (!skeleton->SaveToFile(&out))
        abort();
    MemoryFile again("saved.txt", text, nullptr);
    std::unique_ptr<VeSkeleton> back(VeSkeleton::ConstructFromFile(&again));
    if (!back || back->GetNumBones() != n)
        abort();
    for (uint32_t i = 0; i < n; ++i)
    {
        const VeBone* a = skeleton->GetBoneByIndex(i);
        const VeBone* b = back->GetBoneByIndex(i);
        if (!(a->GetName() == b->GetName()) || skeleton->GetParentIndex(i) != back->GetParentIndex(i))
            abort();
        // A parent must come before its child, so bone 0 passes only with a negative parent index.
        if (skeleton->GetParentIndex(i) >= (int32_t)i)
            abort();
    }
    return 0;
}
