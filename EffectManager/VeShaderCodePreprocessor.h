#pragma once
// Expands the $include and $insert directives of shader code with the named
// code blocks of the effect and writes line directives, so that compiler
// messages name the effect file and the line where the code really stands.
//
// A run's state is process-wide and lives within one Process call: runs never
// nest.

#include "EffectManager/VeEffectCodeBlock.h"
#include "foundation/VeArray.h"

class VeShaderCodePreprocessor
{
public:
    VeShaderCodePreprocessor() : m_codeBlocks(nullptr) {}
    virtual ~VeShaderCodePreprocessor() {}

    // The effect's kept code blocks; not owned.
    void SetCodeBlocks(const VeArray<VeEffectCodeBlock*>* codeBlocks) { m_codeBlocks = codeBlocks; }

    // Appends the expanded code of shader to output. False when output is
    // missing or the run failed; output then holds a partial text.
    bool Process(const VeEffectCodeBlock* shader, VeString* output);

    // The first block of that name (exact) and language, or null.
    const VeEffectCodeBlock* FindCodeBlock(const VeString& name, int language) const;

    // The most an expansion may add to the output.
    static const int kMaxExpandedSize = 16 * 1024 * 1024;

private:
    const VeArray<VeEffectCodeBlock*>* m_codeBlocks;
};
