/*
 * Computes MD5 digests of item payloads: the data buffer's bytes, or a text block's own text, as
 * such blocks have no buffer.
 */
#include "scene/VeModelDataItem.h"

void VeModelDataItem::ComputeDigest(VeMD5Hash& digest) const
{
    if (data.IsValid())
        VeMD5Hash::Compute(data->GetData(), data->GetSize(), digest);
    else
        VeMD5Hash::Compute(nullptr, 0, digest);
}

void VeModelADB::ComputeDigest(VeMD5Hash& digest) const
{
    if (isText)
        VeMD5Hash::Compute(text.GetText(), text.GetLength(), digest);
    else
        VeModelDataItem::ComputeDigest(digest);
}
