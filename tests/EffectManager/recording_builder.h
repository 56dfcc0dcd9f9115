/*
 * Turns each builder call that an effect parse makes into one line of text,
 * "Operation(arguments)", so a test can compare the whole sequence with plain strings. The
 * overrides format their arguments with the static text helpers and end in Record, which appends
 * the line to calls and gives the answer the grammar sees. Calls that are handed an annotation map
 * of their own pass through Keep, which frees the map, so its text has to be taken first. Nothing
 * is built from the calls: the recorded lines are the whole result.
 */
#pragma once
// A builder that records every call with its arguments, in the order the
// grammar makes them, and succeeds unless told to refuse one operation.
#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectCodeBlock.h"
#include "EffectManager/VeEffectScanner.h"
#include "EffectManager/VeVertexStreamDecl.h"
#include "test_platform_builder.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

// Stands in for a real builder also as owner of what it is handed: annotation maps, code blocks
// and vertex elements are deleted here once their text is taken. The exception is SetShader, whose
// block and options are pointers to const and are only read.
class RecordingBuilder : public TestPlatformBuilder
{
public:
    // Operations named in refuse answer false.
    explicit RecordingBuilder(const std::string& refuse = "") : m_refuse(refuse) {}

    // Six significant digits at most, so expected lines must be written that way: 0.5 gives "0.5",
    // 2.0 gives "2" and 1234567 gives "1.23457e+06".
    static std::string Number(float v) { return FakeNumber(v); }
    static std::string Text(const VeString& s) { return s.GetText(); }
    // Keeps a call on one line by writing a newline as a backslash and an n. Other characters,
    // quotes and backslashes included, pass through unchanged.
    static std::string Escape(const std::string& text)
    {
        std::string out;
        for (char c : text)
            out += c == '\n' ? std::string("\\n") : std::string(1, c);
        return out;
    }
    static std::string Vector(const VeVector4& v)
    {
        return "(" + Number(v.x) + " " + Number(v.y) + " " + Number(v.z) + " " + Number(v.w) + ")";
    }
    // The map's entries sorted by name.
    static std::string Map(const VeAnnotationMap* map)
    {
        // A missing map reads "-" and an empty one "<>", so a test can tell the two apart.
        if (!map)
            return "-";
        std::vector<std::string> items;
        auto it = map->GetValues().Begin();
        while (auto* entry = it.Next())
        {
            const VeAnnotationValue* v = entry->value.get();
            std::string item = Text(entry->key) + "=";
            // The text shows the kind as well as the value: a string is quoted, so "true" in
            // quotes is a string and a bare true is a bool. Nested maps recurse and are sorted on
            // their own.
            switch (v->GetType())
            {
            case VeAnnotationValue::BOOL: item += v->GetBool() ? "true" : "false"; break;
            case VeAnnotationValue::FLOAT: item += Number(v->GetFloat()); break;
            case VeAnnotationValue::STRING: item += "\"" + Text(*v->GetString()) + "\""; break;
            case VeAnnotationValue::VECTOR: item += Vector(*v->GetVector()); break;
            case VeAnnotationValue::MAP: item += Map(v->GetMap()); break;
            }
            items.push_back(item);
        }
        // Makes the text independent of the order in which the map iterates: b = 2 and a = true
        // give "<a=true b=2>". Whole items are compared, so "A1=..." comes before "A=...", since
        // '1' sorts below '='.
        std::sort(items.begin(), items.end());
        std::string out = "<";
        for (size_t i = 0; i < items.size(); ++i)
            out += (i ? " " : "") + items[i];
        return out + ">";
    }
    template <class T>
    static std::string List(const VeArray<T>& values)
    {
        // Each element goes through float, so bools show as 1 and 0, and true, false gives "[1
        // 0]". Large integers are rounded to six digits like other numbers.
        std::string out = "[";
        for (uint32_t i = 0; i < values.GetCount(); ++i)
            out += (i ? " " : "") + Number((float)values[i]);
        return out + "]";
    }

    bool Record(const std::string& operation, const std::string& arguments)
    {
        // The line is recorded before the answer is chosen, so a refused call still appears in
        // calls. With recordLines the scanner's line at the moment of the call is added, as in
        // "EndPass()@7".
        calls.push_back(operation + "(" + arguments + ")" +
                        (recordLines ? "@" + std::to_string(VeEffectScanner::GetCurrentLine()) : ""));
        // Compares the operation name alone. Overloads that share a name, such as the
        // SetRenderState ones, are refused together, while refusing "AddBoolParameter" leaves
        // "AddBoolParameterArray" working.
        return operation != m_refuse;
    }
    // For calls that take over a map. The caller's arguments string already holds the map's text,
    // so the map can go before recording; it is freed whether or not the operation is refused. A
    // null map is fine.
    bool Keep(const std::string& operation, const std::string& arguments, VeAnnotationMap* map)
    {
        delete map;
        return Record(operation, arguments);
    }

    bool SetArtNotes(const VeString& text) override { return Record("SetArtNotes", Escape(Text(text))); }
    bool AddCodeBlock(VeEffectCodeBlock* block) override
    {
        // Reads "name language file:start+count" and then the quoted code, for example Main 0
        // fx.vefx:3+2 "a\nb". It is copied out before the delete because the strings belong to the
        // block.
        const std::string what = Text(block->name) + " " + std::to_string(block->language) + " " +
                                 Text(block->fileName) + ":" + std::to_string(block->startLine) + "+" +
                                 std::to_string(block->lineCount) + " \"" + Escape(Text(block->code)) + "\"";
        delete block;
        return Record("AddCodeBlock", what);
    }
    bool AddTexture(const VeString& name, int32_t type, VeAnnotationMap* map) override
    {
        return Keep("AddTexture", Text(name) + " " + std::to_string(type) + " " + Map(map), map);
    }
    bool SetOptions(VeAnnotationMap* map) override { return Keep("SetOptions", Map(map), map); }
    template <class T>
    bool Constant(const char* op, const VeString& name, int type, int size, const VeArray<T>& v, VeAnnotationMap* m)
    {
        // A negative size marks the non-array form and leaves the size out, so an array size of 0
        // would still be shown. An array of size 2 with type number 7, values 1 and 0.5 and no map
        // reads "gScale 7 2 [1 0.5] -".
        return Keep(op,
                    Text(name) + " " + std::to_string(type) + (size >= 0 ? " " + std::to_string(size) : "") + " " +
                        List(v) + " " + Map(m),
                    m);
    }
    bool AddBoolParameter(const VeString& n, VeEffectParameter::ParameterDataType t, const VeArray<bool>& v,
                          VeAnnotationMap* m) override
    {
        return Constant("AddBoolParameter", n, t, -1, v, m);
    }
    bool AddIntParameter(const VeString& n, VeEffectParameter::ParameterDataType t, const VeArray<int32_t>& v,
                         VeAnnotationMap* m) override
    {
        return Constant("AddIntParameter", n, t, -1, v, m);
    }
    bool AddFloatParameter(const VeString& n, VeEffectParameter::ParameterDataType t, const VeArray<float>& v,
                           VeAnnotationMap* m) override
    {
        return Constant("AddFloatParameter", n, t, -1, v, m);
    }
    bool AddBoolParameterArray(const VeString& n, VeEffectParameter::ParameterDataType t, uint32_t s,
                               const VeArray<bool>& v, VeAnnotationMap* m) override
    {
        // The declared size and the values given are recorded separately, so a list shorter or
        // longer than the array shows up as such.
        return Constant("AddBoolParameterArray", n, t, (int)s, v, m);
    }
    bool AddIntParameterArray(const VeString& n, VeEffectParameter::ParameterDataType t, uint32_t s,
                              const VeArray<int32_t>& v, VeAnnotationMap* m) override
    {
        return Constant("AddIntParameterArray", n, t, (int)s, v, m);
    }
    bool AddFloatParameterArray(const VeString& n, VeEffectParameter::ParameterDataType t, uint32_t s,
                                const VeArray<float>& v, VeAnnotationMap* m) override
    {
        return Constant("AddFloatParameterArray", n, t, (int)s, v, m);
    }
    bool AddVertexStream(const VeString& name, const VeArray<VeVertexElement*>& elements,
                         VeAnnotationMap* map) override
    {
        std::string what = Text(name);
        for (VeVertexElement* e : elements)
        {
            // One "type:name:semantic" per element, in declaration order. Absent element
            // annotations add nothing, unlike the stream's own map, which then shows "-".
            what += " " + std::to_string(e->GetType()) + ":" + Text(e->GetName()) + ":" + Text(e->GetSemantic()) +
                    (e->GetAnnotations() ? Map(e->GetAnnotations()) : "");
            // The array is const but the elements it points to are not, so they can be freed here.
            // The caller's array still holds these pointers and must not follow them afterwards.
            delete e;
        }
        return Keep("AddVertexStream", what + " " + Map(map), map);
    }
    bool AddStreamMap(const VeString& name, const VeArray<VeString>& streams, VeAnnotationMap* map) override
    {
        std::string what = Text(name) + " [";
        for (uint32_t i = 0; i < streams.GetCount(); ++i)
            what += (i ? " " : "") + Text(streams[i]);
        return Keep("AddStreamMap", what + "] " + Map(map), map);
    }
    bool StartTechnique(const VeString& name, bool isBase) override
    {
        return Record("StartTechnique", Text(name) + (isBase ? " base" : ""));
    }
    bool StartTechnique(const VeString& name, const VeString& base, bool isBase) override
    {
        // Recorded under the same operation name as the overload without a base; the " : " part
        // tells which one was called.
        return Record("StartTechnique", Text(name) + " : " + Text(base) + (isBase ? " base" : ""));
    }
    bool EndTechnique() override { return Record("EndTechnique", ""); }
    bool AddTechniqueProperty(const VeString& name) override { return Record("AddTechniqueProperty", Text(name)); }
    bool StartPass(const VeString& name) override { return Record("StartPass", Text(name)); }
    bool EndPass() override { return Record("EndPass", ""); }
    bool SetStreamMap(const VeString& name) override { return Record("SetStreamMap", Text(name)); }
    bool SetStreamOutMap(const VeString& name) override { return Record("SetStreamOutMap", Text(name)); }
    bool ResetStreamOutMap() override { return Record("ResetStreamOutMap", ""); }
    bool SetRenderState(const VeString& s, const VeVector4& v) override
    {
        // The kind word shows which overload the grammar chose. Without it, int 1 and float 1
        // would both read "1".
        return Record("SetRenderState", Text(s) + " vector " + Vector(v));
    }
    bool SetRenderState(const VeString& s, float v) override
    {
        return Record("SetRenderState", Text(s) + " float " + Number(v));
    }
    bool SetRenderState(const VeString& s, int32_t v) override
    {
        return Record("SetRenderState", Text(s) + " int " + std::to_string(v));
    }
    bool SetRenderState(const VeString& s, bool v) override
    {
        return Record("SetRenderState", Text(s) + " bool " + (v ? "true" : "false"));
    }
    bool SetRenderState(const VeString& s, const VeString& v) override
    {
        return Record("SetRenderState", Text(s) + " enum " + Text(v));
    }
    bool SetShader(int32_t stage, const VeEffectCodeBlock* code, const VeAnnotationMap* options) override
    {
        // Unlike AddCodeBlock, this leaves out the block's name and language; the file position
        // and the code identify it.
        return Record("SetShader", std::to_string(stage) + " " + Text(code->fileName) + ":" +
                                       std::to_string(code->startLine) + "+" + std::to_string(code->lineCount) +
                                       " \"" + Escape(Text(code->code)) + "\" " + Map(options));
    }
    bool ResetShader(int32_t stage) override { return Record("ResetShader", std::to_string(stage)); }
    bool SetBinaryShaderPair(const VeString& name) override { return Record("SetBinaryShaderPair", Text(name)); }
    bool StartSampler(const VeString& name, VeAnnotationMap* map) override
    {
        return Keep("StartSampler", Text(name) + " " + Map(map), map);
    }
    bool EndSampler() override { return Record("EndSampler", ""); }
    bool SetSamplerTexture(const VeString& name) override { return Record("SetSamplerTexture", Text(name)); }
    bool AddSamplerState(const VeString& s, const VeVector4& v) override
    {
        return Record("AddSamplerState", Text(s) + " vector " + Vector(v));
    }
    bool AddSamplerState(const VeString& s, float v) override
    {
        return Record("AddSamplerState", Text(s) + " float " + Number(v));
    }
    bool AddSamplerState(const VeString& s, int32_t v) override
    {
        return Record("AddSamplerState", Text(s) + " int " + std::to_string(v));
    }
    bool AddSamplerState(const VeString& s, bool v) override
    {
        return Record("AddSamplerState", Text(s) + " bool " + (v ? "true" : "false"));
    }
    bool AddSamplerState(const VeString& s, const VeString& v) override
    {
        return Record("AddSamplerState", Text(s) + " enum " + Text(v));
    }
    // Replaces the inherited step instead of extending it, so a true answer means only that the
    // call was recorded.
    bool Finalize() override { return Record("Finalize", ""); }

    // Grows for the builder's whole life and is not cleared here, so a second parse with the same
    // builder appends to the first one's calls.
    std::vector<std::string> calls;
    // Each call also records the scanner's line.
    bool recordLines = false;

private:
    // One exact operation name, fixed at construction.
    std::string m_refuse;
};
