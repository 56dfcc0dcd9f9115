// SPIR-V to GLSL 450 for the GL device, through SPIRV-Cross.
//
// - Constant buffers arrive as std140 uniform blocks of uvec4 registers read
//   at Direct3D 10's offsets (the compiler lowered them), one binding per
//   buffer and stage.
// - Textures and samplers become combined sampler objects, one GL texture unit
//   per texture/sampler pair the shader uses.
// - The device renders with glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE), so
//   clip space needs no fix-up, and the window origin already matches
//   Direct3D's: the pixel shader keeps GL's default gl_FragCoord origin.
#include <spirv_cross/spirv_glsl.hpp>

#include "shader_internal.h"
#include "spirv_blocks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <strings.h>

using namespace VeShaderContainer;

namespace VeShaderInternal {

namespace {

// The cast to unsigned char matters: toupper is undefined for a negative char, which a semantic
// name with bytes above 127 would give where char is signed.
std::string Upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Matches on type as well as id, because one SPIR-V variable can stand behind two table entries: a
// sampler declared combined in the source is looked up under the same id once as a texture and
// once as a sampler. Returns null when nothing matches; the pointer points into shader.resources.
const BoundResource* FindResource(const Shader& shader, uint32_t type, uint32_t spirvId) {
    for (const BoundResource& r : shader.resources)
        if (r.type == type && std::find(r.spirvIds.begin(), r.spirvIds.end(), spirvId) != r.spirvIds.end()) return &r;
    return nullptr;
}

// Byte code may come from a cache file whose checksum held by chance, or from
// anyone: the SPIR-V must pass the validator before anything else parses it,
// and every variable the tables name must be one of its variables.
bool CheckModule(const Shader& shader, std::string& error, bool validated) {
    // One pass over the instructions gathers ids, struct sizes, constants and member references,
    // and the checks follow. The first five words are the module header, so a shorter module
    // cannot hold any instruction.
    const std::vector<uint32_t>& words = shader.spirv;
    if (words.size() < 5 || words[0] != 0x07230203u) { error = "shader byte code holds no SPIR-V module"; return false; }
    if (!validated && !ValidateSpirv(words, error)) return false;
    std::set<uint32_t> variables;
    std::map<uint32_t, uint32_t> structMembers, constants;
    std::map<uint32_t, std::vector<uint32_t>> composites;   // arrays and structures
    std::vector<std::pair<uint32_t, uint32_t>> memberReferences;   // (structure, member)
    for (size_t pos = 5; pos < words.size();) {
        // The high half of an instruction's first word is its length in words, the low half its
        // opcode. A length of zero would keep the loop on the same word forever, and one beyond
        // the remaining words would read past the end.
        const uint32_t count = words[pos] >> 16;
        if (count == 0 || count > words.size() - pos) { error = "malformed SPIR-V in shader byte code"; return false; }
        const uint32_t op = words[pos] & 0xFFFF;
        if (op == 59 && count >= 4) variables.insert(words[pos + 2]);   // OpVariable
        // Two words are the opcode and the result id, the rest one member type each: a five-word
        // OpTypeStruct has 3 members.
        if (op == 30 && count >= 2) structMembers[words[pos + 1]] = count - 2;   // OpTypeStruct
        // OpMemberName, OpMemberDecorate, OpMemberDecorateString: the validator
        // leaves some member indices unchecked, and SPIRV-Cross sizes by them.
        if ((op == 6 || op == 72 || op == 5633) && count >= 3) memberReferences.push_back({words[pos + 1], words[pos + 2]});
        // Word 1 is the decoration group, so the pairs begin at word 2; k + 1 < count keeps both
        // halves of a pair inside the instruction.
        if (op == 75)   // OpGroupMemberDecorate: (structure, member) pairs
            for (uint32_t k = 2; k + 1 < count; k += 2) memberReferences.push_back({words[pos + k], words[pos + k + 1]});
        // A length of four words means a 32-bit value. Wider constants and specialization
        // constants are not recorded, so an array sized by one has no known length below and is
        // refused.
        if (op == 43 && count == 4) constants[words[pos + 2]] = words[pos + 3];   // OpConstant
        // The whole instruction is copied, first word included, so that countOf can still tell
        // arrays from structures by the opcode in w[0].
        if ((op == 28 || op == 30) && count >= 2) composites[words[pos + 1]].assign(words.begin() + pos, words.begin() + pos + count);
        pos += count;
    }
    // Values the GL driver would try to hold whole: no type may have more than
    // 65536 elements (Direct3D 10 allows 4096 registers of temporaries and of
    // each constant buffer).
    std::map<uint32_t, uint64_t> elements;
    // Counts leaf elements recursively and remembers each result in elements. Anything that is not
    // in composites, a vector for example, counts as one: an array of 4096 uvec4 counts 4096, and
    // a structure holding two of them 8192. The depth limit ends the recursion for types that nest
    // too deeply or refer to themselves.
    std::function<uint64_t(uint32_t, int)> countOf = [&](uint32_t id, int depth) -> uint64_t {
        auto known = elements.find(id);
        if (known != elements.end()) return known->second;
        auto c = composites.find(id);
        if (c == composites.end()) return 1;
        if (depth > 64) return UINT64_MAX;
        const std::vector<uint32_t>& w = c->second;
        uint64_t n = 0;
        if ((w[0] & 0xFFFF) == 28) {
            // For an array, w[2] is the element type and w[3] the id of the constant holding the
            // length. A length that was not found yields the largest count, which the 65536 limit
            // then refuses.
            auto length = w.size() >= 4 ? constants.find(w[3]) : constants.end();
            n = length == constants.end() ? UINT64_MAX : std::min<uint64_t>(uint64_t(length->second) * countOf(w[2], depth + 1), UINT64_MAX / 2);
        } else {
            for (size_t k = 2; k < w.size(); ++k) n = std::min<uint64_t>(n + countOf(w[k], depth + 1), UINT64_MAX / 2);
        }
        return elements[id] = n;
    };
    for (const auto& c : composites)
        if (countOf(c.first, 0) > 65536) { error = "a type of the shader holds more than 65536 elements"; return false; }
    // Checked only after the walk, because SPIR-V places names and decorations ahead of the type
    // declarations: when a reference is met, its structure's member count is not known yet.
    for (const auto& ref : memberReferences) {
        auto s = structMembers.find(ref.first);
        if (s == structMembers.end() || ref.second >= s->second) {
            error = "invalid SPIR-V: a member index beyond its structure";
            return false;
        }
    }
    // TranslateToGlsl passes the ids from the tables straight to SPIRV-Cross as variables, so
    // constant buffers, resources and both signatures are all checked against the module's
    // OpVariable ids here.
    auto known = [&](uint32_t id) { return variables.count(id) != 0; };
    for (const ConstantBuffer& cb : shader.constantBuffers)
        if (!known(cb.spirvId)) { error = "shader tables name an unknown variable"; return false; }
    for (const BoundResource& r : shader.resources)
        for (uint32_t id : r.spirvIds)
            if (!known(id)) { error = "shader tables name an unknown variable"; return false; }
    for (const std::vector<Parameter>* sig : {&shader.inputs, &shader.outputs})
        for (const Parameter& p : *sig)
            if (!known(p.spirvId)) { error = "shader tables name an unknown variable"; return false; }
    return true;
}

}  // namespace

// A geometry shader's clip or cull distance input comes out of the
// translation as "gl_ClipDistance[vertex][i]" with the input block declaring
// one value per vertex; GLSL reads it as "gl_in[vertex].gl_ClipDistance[i]"
// with as many values as the shader reads.
static void RepairGeometryDistanceInputs(std::string& glsl, const std::string& name, uint32_t count) {
    // A missing block leaves block, blockEnd and declared all at npos, which skips the resize. The
    // blockEnd bound keeps a declaration further down, such as one in the output block, from being
    // resized instead.
    const size_t block = glsl.find("in gl_PerVertex");
    const size_t blockEnd = block == std::string::npos ? block : glsl.find('}', block);
    const size_t declared = block == std::string::npos ? block : glsl.find("float " + name + "[", block);
    if (declared != std::string::npos && declared < blockEnd) {
        // "float " is 6 characters, so open lands on the '[' after the name, and only the text
        // between the brackets is replaced: with a count of 2, "float gl_ClipDistance[1]" becomes
        // "float gl_ClipDistance[2]".
        const size_t open = declared + name.size() + 6, close = glsl.find(']', open);
        if (close != std::string::npos) glsl.replace(open + 1, close - open - 1, std::to_string(count));
    }
    // Finds the bracket that matches the one at open by counting depth, since the vertex index may
    // itself contain a subscript, as in "[idx[0]]". Returns npos when the brackets do not balance.
    auto closing = [&](size_t open) {
        int depth = 0;
        for (size_t i = open; i < glsl.size(); ++i) {
            if (glsl[i] == '[') ++depth;
            else if (glsl[i] == ']' && --depth == 0) return i;
        }
        return std::string::npos;
    };
    // Rewrites "gl_ClipDistance[2][1]" to "gl_in[2].gl_ClipDistance[1]". The search resumes one
    // character on and meets the rewritten name again, but it now follows a '.', so the test below
    // skips it and no access is rewritten twice.
    for (size_t at = glsl.find(name + "["); at != std::string::npos; at = glsl.find(name + "[", at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(glsl[at - 1])) || glsl[at - 1] == '_' || glsl[at - 1] == '.'))
            continue;
        const size_t first = at + name.size();
        const size_t firstEnd = closing(first);
        // Only a name with two subscripts is a per-vertex input read. The block's declaration and
        // a write to the shader's own output distance have a single subscript and stay as they
        // are.
        if (firstEnd == std::string::npos || firstEnd + 1 >= glsl.size() || glsl[firstEnd + 1] != '[') continue;
        const std::string vertex = glsl.substr(first + 1, firstEnd - first - 1);
        glsl.replace(at, firstEnd + 1 - at, "gl_in[" + vertex + "]." + name);
    }
}

// Everything that shapes the text (names, bindings, combined samplers) is set on the compiler
// object before compile(), and the distance repair then works on the finished source. On failure
// out may be partly filled, so callers must go by the return value.
bool TranslateToGlsl(const Shader& shader, GlslShader& out, std::string& error, bool validated) {
    out = GlslShader();
    out.stage = shader.GetStage();
    if (!CheckModule(shader, error, validated)) return false;
    try {
        spirv_cross::CompilerGLSL comp(shader.spirv);
        spirv_cross::CompilerGLSL::Options options;
        options.version = 450;
        options.es = false;
        options.vulkan_semantics = false;
        options.separate_shader_objects = true;
        options.enable_420pack_extension = false;
        // HLSL's stream arguments arrive uninitialised; zeroed locals keep GL quiet.
        options.force_zero_initialized_variables = true;
        comp.set_common_options(options);
        comp.set_enabled_interface_variables(comp.get_active_interface_variables());
        if (out.stage == STAGE_PIXEL) {
            comp.unset_execution_mode(spv::ExecutionModeOriginUpperLeft);
            comp.set_execution_mode(spv::ExecutionModeOriginLowerLeft);
        }

        // Constant buffers: the compiler made each an array of registers.
        for (const ConstantBuffer& cb : shader.constantBuffers) {
            // A tbuffer is sampled like a texture, so it takes a texture unit in the sampled-image
            // loop below instead of a uniform-block binding.
            if (cb.type == D3D10_CT_TBUFFER) continue;   // a texel buffer, given a unit below
            if (cb.bindPoint >= kConstantBufferSlots) {
                error = "constant buffer '" + cb.name + "' is bound beyond slot 13";
                return false;
            }
            // Stages get separate ranges of 14 bindings: slot 3 of a pixel shader becomes 2 * 14 +
            // 3 = 31. A slot of 14 or more would run into the next stage's range, hence the check
            // above.
            const uint32_t binding = UniformBlockBinding(out.stage, cb.bindPoint);
            // The name goes on the block's type, not on the variable, because GL knows a uniform
            // block by its block name.
            comp.set_name(comp.get_type_from_variable(cb.spirvId).self, "cb_slot" + std::to_string(cb.bindPoint));
            comp.set_decoration(cb.spirvId, spv::DecorationBinding, binding);
            out.uniformBlocks.push_back({cb.bindPoint, binding, cb.size});
        }

        // Texture units: one per combined image-sampler.
        comp.build_dummy_sampler_for_combined_images();
        // The dummy sampler has to exist before this call, since GLSL without Vulkan semantics can
        // fetch texels only through a combined sampler. The dummy is not in the reflection tables,
        // so its lookup below gives null and the unit is recorded with kNone as its sampler slot.
        comp.build_combined_image_samplers();
        // A pixel shader starts at 2 * 16 = 32 and may use units 32 to 47.
        uint32_t nextUnit = TextureUnitBase(out.stage);
        const uint32_t lastUnit = nextUnit + kTextureUnitsPerStage;
        // Gives one sampler variable its units and records what goes on each. A missing texture is
        // an error, while a missing sampler is allowed and means texel fetches only.
        auto assignUnit = [&](uint32_t varId, const BoundResource* texture, const BoundResource* sampler) -> bool {
            const spirv_cross::SPIRType& type = comp.get_type_from_variable(varId);
            uint32_t count = 1;
            // An array takes one unit per element, nested dimensions multiplied together, and an
            // unsized dimension counts as one. The binding set below is the first unit; GL numbers
            // the other elements consecutively from it.
            for (uint32_t d : type.array) count *= std::max<uint32_t>(d, 1);
            if (!texture) { error = "a sampled texture has no reflected texture slot"; return false; }
            if (nextUnit + count > lastUnit) { error = "more than 16 texture/sampler pairs in one shader"; return false; }
            comp.set_name(varId, "tex_unit" + std::to_string(nextUnit));
            comp.set_decoration(varId, spv::DecorationBinding, nextUnit);
            const bool comparison = comp.get_type(type.self).image.depth;
            // Element k reads texture slot bindPoint + k, held at the last slot of the bound
            // range: four elements bound from slot 2 use slots 2 to 5. All elements share the one
            // sampler slot.
            for (uint32_t k = 0; k < count; ++k)
                out.textureUnits.push_back({nextUnit + k, texture->bindPoint + std::min(k, texture->bindCount - 1),
                                            sampler ? sampler->bindPoint : kNone, comparison});
            nextUnit += count;
            return true;
        };
        // Units are counted per pair, so a texture sampled through two samplers takes two units
        // that both name the same texture slot.
        for (const spirv_cross::CombinedImageSampler& c : comp.get_combined_image_samplers()) {
            if (!assignUnit(c.combined_id, FindResource(shader, D3D10_SIT_TEXTURE, c.image_id),
                            FindResource(shader, D3D10_SIT_SAMPLER, c.sampler_id)))
                return false;
        }
        // Samplers declared combined in the source (Direct3D 9 style).
        const spirv_cross::ShaderResources resources = comp.get_shader_resources(comp.get_active_interface_variables());
        for (const spirv_cross::Resource& r : resources.sampled_images) {
            const BoundResource* texture = FindResource(shader, D3D10_SIT_TEXTURE, r.id);
            if (!texture) texture = FindResource(shader, D3D10_SIT_TBUFFER, r.id);
            if (!texture) continue;   // one of the combined samplers made above
            if (!assignUnit(r.id, texture, FindResource(shader, D3D10_SIT_SAMPLER, r.id))) return false;
        }

        // Interface variables, named after their semantics.
        std::map<uint32_t, std::string> varNames;
        for (const std::vector<Parameter>* sig : {&shader.inputs, &shader.outputs}) {
            const bool input = sig == &shader.inputs;
            for (const Parameter& p : *sig) {
                // Several signature elements can share one arrayed variable; the first of them
                // names it and the rest are skipped. Built-ins keep their GLSL names.
                if (p.builtIn != kNone || varNames.count(p.spirvId)) continue;
                const std::string name = (input ? "vi_" : "vo_") + Upper(p.semanticName) + std::to_string(p.semanticIndex);
                varNames[p.spirvId] = name;
                comp.set_name(p.spirvId, name);
            }
        }
        // Each output adds exactly one name, so outputNames[k] belongs to shader.outputs[k].
        // AddStreamOutput indexes the two lists in parallel and refuses lists of different
        // lengths.
        for (const Parameter& p : shader.outputs) {
            std::string name;
            if (p.builtIn != kNone) {
                switch (spv::BuiltIn(p.builtIn)) {
                case spv::BuiltInPosition: name = "gl_Position"; break;
                case spv::BuiltInLayer: name = "gl_Layer"; break;
                case spv::BuiltInViewportIndex: name = "gl_ViewportIndex"; break;
                case spv::BuiltInPrimitiveId: name = "gl_PrimitiveID"; break;
                case spv::BuiltInFragDepth: name = "gl_FragDepth"; break;
                default: name = "gl_Unknown"; break;
                }
            } else {
                name = varNames[p.spirvId];
            }
            if (p.arrayElement != kNone) name += "[" + std::to_string(p.arrayElement) + "]";
            out.outputNames.push_back(name);
        }
        for (const Parameter& p : shader.inputs) out.inputLocations.push_back(p.location);

        // Clip and cull distances a geometry shader reads: the per-vertex
        // length of each, for the repair of the GLSL below.
        std::map<std::string, uint32_t> vertexDistances;
        if (out.stage == STAGE_GEOMETRY) {
            for (const Parameter& p : shader.inputs) {
                if (p.builtIn != uint32_t(spv::BuiltInClipDistance) && p.builtIn != uint32_t(spv::BuiltInCullDistance)) continue;
                const spirv_cross::SPIRType& type = comp.get_type_from_variable(p.spirvId);
                // SPIRV-Cross lists array dimensions innermost first: two distances for each of a
                // triangle's three vertices give {2, 3}, so array[0] is the count per vertex.
                if (type.array.size() == 2)
                    vertexDistances[p.builtIn == uint32_t(spv::BuiltInClipDistance) ? "gl_ClipDistance" : "gl_CullDistance"] =
                        type.array[0];
            }
        }
        out.source = comp.compile();
        for (const auto& d : vertexDistances) RepairGeometryDistanceInputs(out.source, d.first, d.second);
    } catch (const std::exception& e) {
        // SPIRV-Cross reports SPIR-V it cannot translate by throwing; the exception ends here and
        // becomes an ordinary error result.
        error = std::string("SPIR-V translation failed: ") + e.what();
        return false;
    }
    return true;
}

namespace {

// The position of the highest set bit plus one, not the number of bits: 0b0011 gives 2, 0b0100
// gives 3 and an empty mask 0.
uint32_t MaskWidth(uint32_t mask) {
    uint32_t width = 0;
    while (width < 4 && (mask >> width)) ++width;
    return width;
}

// GL has skip names for 1 to 4 components only, so a longer gap is split: 7 becomes
// gl_SkipComponents4 and gl_SkipComponents3, while 0 adds nothing.
void AddSkips(std::vector<std::string>& varyings, uint32_t components) {
    while (components > 0) {
        const uint32_t n = std::min<uint32_t>(components, 4);
        varyings.push_back("gl_SkipComponents" + std::to_string(n));
        components -= n;
    }
}

}  // namespace

// Must follow a successful TranslateToGlsl on the same shader, as it uses that call's output names
// and edits its source. The source stays unchanged until every entry and the stride have been
// checked.
bool AddStreamOutput(const Shader& shader, GlslShader& glsl, const D3D10_SO_DECLARATION_ENTRY* entries, UINT count,
                     UINT stride, StreamOutput& out, std::string& error) {
    out = StreamOutput();
    if (!entries || count == 0 || count > 64) {
        error = "the declaration needs 1 to 64 entries";
        return false;
    }
    if (glsl.outputNames.size() != shader.outputs.size()) {
        error = "the shader's outputs were not translated";
        return false;
    }
    std::vector<UINT> order(count);
    for (UINT i = 0; i < count; ++i) order[i] = i;
    // Varyings of one buffer must be listed together, so the entries are grouped by slot. The sort
    // must be stable because the order inside a slot sets each entry's byte offset. Sorting
    // indices keeps the caller's numbering for error messages and capture names.
    std::stable_sort(order.begin(), order.end(),
                     [&](UINT a, UINT b) { return entries[a].OutputSlot < entries[b].OutputSlot; });

    // Added outputs go after the highest location in use: with outputs at 0 to 2 the first one
    // gets 3. Built-ins carry kNone and are left out, since kNone + 1 would wrap to 0.
    uint32_t nextLocation = 0;
    for (const Parameter& p : shader.outputs)
        if (p.location != kNone) nextLocation = std::max(nextLocation, p.location + 1);
    std::set<std::string> captured;
    std::string declarations, assignments;
    int slot = -1;
    uint32_t slotsUsed = 0, bytes = 0;
    for (UINT i : order) {
        const D3D10_SO_DECLARATION_ENTRY& e = entries[i];
        char where[64];
        snprintf(where, sizeof where, "entry %u", i);
        if (e.OutputSlot >= 4) { error = std::string(where) + ": output slot above 3"; return false; }
        if (e.ComponentCount == 0) { error = std::string(where) + ": no components"; return false; }
        if (int(e.OutputSlot) != slot) {
            // Each later slot is the next transform-feedback buffer.
            if (slot >= 0) out.slotStrides[slot] = bytes;
            // One "gl_NextBuffer" for each step, so unused slots are stepped over too: a
            // declaration that starts at slot 2 begins with two of them, and going from slot 0 to
            // slot 2 also adds two.
            for (int k = slot < 0 ? 0 : slot; k < int(e.OutputSlot); ++k) out.varyings.push_back("gl_NextBuffer");
            slot = e.OutputSlot;
            bytes = 0;
            ++slotsUsed;
        }
        // A gap may be longer than four components, which is why it is handled before the
        // component range checks. It still counts towards the slot's bytes.
        if (!e.SemanticName) {   // a gap
            AddSkips(out.varyings, e.ComponentCount);
            bytes += 4u * e.ComponentCount;
            continue;
        }
        if (e.StartComponent + e.ComponentCount > 4) {
            error = std::string(where) + ": components beyond the fourth";
            return false;
        }
        size_t found = shader.outputs.size();
        for (size_t k = 0; k < shader.outputs.size(); ++k) {
            // Semantic names compare without regard to case, as in HLSL; the first matching
            // element is taken.
            if (shader.outputs[k].semanticIndex == e.SemanticIndex &&
                strcasecmp(shader.outputs[k].semanticName.c_str(), e.SemanticName) == 0) {
                found = k;
                break;
            }
        }
        if (found == shader.outputs.size()) {
            error = std::string(where) + ": " + e.SemanticName + std::to_string(e.SemanticIndex) +
                    " is not in the shader's output signature";
            return false;
        }
        const Parameter& p = shader.outputs[found];
        const uint32_t width = MaskWidth(p.mask);
        if (e.StartComponent + e.ComponentCount > width) {
            error = std::string(where) + ": " + e.SemanticName + std::to_string(e.SemanticIndex) + " has only " +
                    std::to_string(width) + " components";
            return false;
        }
        const std::string& name = glsl.outputNames[found];
        bytes += 4u * e.ComponentCount;
        // GL refuses a varying listed twice, so an output is captured under its own name only
        // once, and only when the entry takes all of it. The insert comes last in the condition,
        // so a partial capture does not mark the name as used.
        if (e.StartComponent == 0 && e.ComponentCount == width && captured.insert(name).second) {
            out.varyings.push_back(name);
            continue;
        }
        // An output of its own holding the captured components.
        const std::string copy = "so_capture" + std::to_string(i);
        const char* base = p.componentType == D3D10_REGISTER_COMPONENT_SINT32 ? "int"
                         : p.componentType == D3D10_REGISTER_COMPONENT_UINT32 ? "uint" : "float";
        const char* vec = p.componentType == D3D10_REGISTER_COMPONENT_SINT32 ? "ivec"
                        : p.componentType == D3D10_REGISTER_COMPONENT_UINT32 ? "uvec" : "vec";
        const std::string type = e.ComponentCount == 1 ? base : vec + std::to_string(e.ComponentCount);
        std::string value = name;
        // Capturing two components from the second of a four-component COLOR0 gives "vo_COLOR0.yz"
        // in a vec2. A one-component output takes no swizzle, because it is a scalar in the GLSL.
        if (width > 1) value += "." + std::string("xyzw").substr(e.StartComponent, e.ComponentCount);
        declarations += "layout(location = " + std::to_string(nextLocation++) + ") out " + type + " " + copy + ";\n";
        assignments += copy + " = " + value + "; ";
        out.varyings.push_back(copy);
    }
    // The loop stores a slot's size only when the next slot begins, so the last one is stored
    // here. At least one entry has run, so slot is not -1.
    out.slotStrides[slot] = bytes;
    // The caller's stride applies only when a single slot is used; with several, each slot keeps
    // the bytes it captures. Padding is written as skipped components: 28 bytes captured with a
    // stride of 32 add gl_SkipComponents1.
    if (slotsUsed == 1 && stride != 0) {
        if (stride < bytes || stride % 4) {
            error = "stride " + std::to_string(stride) + " is smaller than the " + std::to_string(bytes) +
                    " bytes the declaration captures, or not a multiple of 4";
            return false;
        }
        AddSkips(out.varyings, (stride - bytes) / 4);
        out.slotStrides[slot] = stride;
    }

    if (!declarations.empty()) {
        std::string& src = glsl.source;
        // The #version directive has to stay first in GLSL, so the declarations go in after the
        // first line.
        const size_t afterVersion = src.find('\n') + 1;
        src.insert(afterVersion, declarations);
        // Outputs become undefined after EmitVertex(), so the copies are made before each call.
        // The braces keep copies and call together under an unbraced if, and the search resumes
        // past the wrapped text, which contains the same call again.
        if (glsl.stage == STAGE_GEOMETRY) {
            const std::string emit = "EmitVertex();";
            const std::string wrapped = "{ " + assignments + emit + " }";
            for (size_t at = src.find(emit); at != std::string::npos; at = src.find(emit, at + wrapped.size()))
                src.replace(at, emit.size(), wrapped);
        } else {
            // The translated main becomes so_main and a new main calls it before copying, so the
            // copies are made even when the shader returns early.
            const std::string entry = "\nvoid main()\n{";
            const size_t at = src.find(entry);
            if (at == std::string::npos) { error = "translated shader has no main function"; return false; }
            src.replace(at, entry.size(), "\nvoid so_main()\n{");
            src += "\nvoid main()\n{\n    so_main();\n    " + assignments + "\n}\n";
        }
    }
    return true;
}

}  // namespace VeShaderInternal
