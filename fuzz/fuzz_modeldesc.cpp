// libFuzzer target: the input split at "#EOF#" into "manifest.txt",
// "chunkinfo.txt" and one sub-chunk file, served by an in-memory archive
// under the name the first SUBCHUNKS line gives. Runs the manifest reader,
// the chunk-description reader and the validation, and checks the records.
#include "fuzz_support.h"
#include "foundation/file_test_support.h"
#include "scene/VeModelData.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using velko_test::FakeArchive;

namespace
{


// The file name of the first SUBCHUNKS line, or empty.
std::string SubChunkName(const std::string& chunkinfo)
{
    const size_t at = chunkinfo.find("SUBCHUNKS ");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + 10;
    const size_t end = chunkinfo.find_first_of(" \r\n", start);
    return chunkinfo.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velko_fuzz::SilenceStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> pieces =
        velko_fuzz::SplitPieces(std::string(reinterpret_cast<const char*>(data), size));
    FakeArchive archive;
    archive.Add("manifest.txt", pieces[0]);
    if (pieces.size() > 1)
        archive.Add("chunkinfo.txt", pieces[1]);
    if (pieces.size() > 2)
        archive.Add(SubChunkName(pieces[1]), pieces[2]);

    VeModelData model;
    model.manifest = VeModelDataManifest::Read(&archive);
    if (model.manifest)
        for (uint32_t i = 0; i < model.manifest->GetNumEntries(); ++i)
            VeModelDataManifest::FindItem(model.manifest, model.manifest->GetEntry(i)->name);
    if (!VeModelData::ReadChunkDescriptions(&model, &archive))
        return 0;
    const bool valid = VeModelData::Validate(&model);
    for (const VeModelChunkDescPtr& chunk : model.chunks)
    {
        if (chunk->primitiveType < 0 || chunk->primitiveType > 8)
            abort();
        if (valid && (chunk->ibRange[0] < 0 || (int64_t)chunk->ibRange[1] - chunk->ibRange[0] + 1 < 0))
            abort();
        for (const VeModelParamDescPtr& p : chunk->parameters)
        {
            const uint8_t* values = p->GetValues();
            const uint64_t bytes = p->GetValuesSize();
            uint32_t sum = 0;
            for (uint64_t b = 0; values && b < bytes; ++b)
                sum += values[b];
            if (values && bytes == 0)
                abort();
            (void)sum;
        }
        if (valid)
            for (const VeModelSubChunkDesc& s : chunk->subChunks)
                if ((int64_t)s.lastIndex - s.firstIndex + 1 < 0)
                    abort();
    }
    return 0;
}
