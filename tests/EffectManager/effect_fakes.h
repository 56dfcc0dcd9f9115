#pragma once
// Test doubles of the effect object model: a pass that records what is done
// to it and can be told to fail, a sampler that records its states, binders
// and a binder factory, and a fixture that shuts the effect manager down
// after each test. Reusable by any test that builds effects in code.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EffectManager/VeEffect.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectPass.h"
#include "EffectManager/VeEffectTechnique.h"
#include "EffectManager/VeSampler.h"
#include "EffectManager/VeTextureSlot.h"
#include "EffectManager/VeTextureSlotBinder.h"

// A number as the shortest text that reads back as it ("2", "0.5").
inline std::string FakeNumber(float value)
{
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    return text;
}

// One state handed to a fake pass or sampler, kept as given and shown as
// "<id> <kind> <value>" ("2 enum 5", "3 float 2", "77 vector 1,0.5,0,1").
struct FakeSetting
{
    enum Kind { ENUM, VECTOR, FLOAT, INT, BOOL };
    uint32_t id;
    Kind kind;
    float v[4];
    int32_t i;

    static FakeSetting Enum(uint32_t id, VeStateValueId value) { return {id, ENUM, {0, 0, 0, 0}, (int32_t)value}; }
    static FakeSetting Vector(uint32_t id, const VeVector4& value)
    {
        return {id, VECTOR, {value.x, value.y, value.z, value.w}, 0};
    }
    static FakeSetting Float(uint32_t id, float value) { return {id, FLOAT, {value, 0, 0, 0}, 0}; }
    static FakeSetting Int(uint32_t id, int32_t value) { return {id, INT, {0, 0, 0, 0}, value}; }
    static FakeSetting Bool(uint32_t id, bool value) { return {id, BOOL, {0, 0, 0, 0}, value ? 1 : 0}; }

    std::string Text() const
    {
        const std::string head = std::to_string(id) + " ";
        switch (kind)
        {
        case ENUM:
            return head + "enum " + std::to_string((uint32_t)i);
        case VECTOR:
            return head + "vector " + FakeNumber(v[0]) + "," + FakeNumber(v[1]) + "," + FakeNumber(v[2]) + "," +
                   FakeNumber(v[3]);
        case FLOAT:
            return head + "float " + FakeNumber(v[0]);
        case INT:
            return head + "int " + std::to_string(i);
        default:
            return head + "bool " + std::to_string(i);
        }
    }
    static std::vector<std::string> Texts(const std::vector<FakeSetting>& settings)
    {
        std::vector<std::string> out;
        for (const FakeSetting& s : settings)
            out.push_back(s.Text());
        return out;
    }
};

// A pass that appends "Apply <name>" and "End <name>" to a shared journal
// (when given), runs the app-updates of the parameters it is told about in
// its Apply and keeps a copy of each value it saw there.
class FakePass : public VeEffectPass
{
public:
    FakePass(const VeString& name, VeEffectTechnique* technique, std::vector<std::string>* journal = nullptr)
        : VeEffectPass(name, technique), journal(journal)
    {
        // Room for the states of a few passes copied one from another, with
        // their override states, without growing.
        renderStates.reserve(32);
        records.reserve(32);
    }

    bool Apply() override
    {
        ++applies;
        Note("Apply");
        for (VeEffectParameter* p : parameters)
        {
            bool ok = p->RunAppUpdate();
            const uint8_t* bytes = static_cast<const uint8_t*>(p->GetValuePtr());
            seen.push_back(std::vector<uint8_t>(bytes, bytes + p->GetParameterSize()));
            if (!ok)
                return false;
        }
        return !failApply;
    }
    bool End() override
    {
        ++ends;
        Note("End");
        return !failEnd;
    }
    bool AddRenderState(uint32_t id, VeStateValueId value) override { return Record(FakeSetting::Enum(id, value)); }
    bool AddRenderState(uint32_t id, const VeVector4& value) override { return Record(FakeSetting::Vector(id, value)); }
    bool AddRenderState(uint32_t id, float value) override { return Record(FakeSetting::Float(id, value)); }
    bool AddRenderState(uint32_t id, int32_t value) override { return Record(FakeSetting::Int(id, value)); }
    bool AddRenderState(uint32_t id, bool value) override { return Record(FakeSetting::Bool(id, value)); }

    // A copy with the same settings, or null when refuseClone is set.
    VeEffectPass* Clone(VeEffectTechnique* newTechnique) override
    {
        if (refuseClone)
            return nullptr;
        FakePass* copy = new FakePass(name, newTechnique, journal);
        copy->SetStreamOutMap(streamOutMap);
        copy->parameters = parameters;
        copy->renderStates = renderStates;
        copy->records = records;
        for (int i = 0; i < 3; ++i)
            copy->shaders[i] = shaders[i];
        copy->failApply = failApply;
        copy->failEnd = failEnd;
        return copy;
    }

    // The int32 at the start of each value seen in Apply.
    std::vector<int32_t> SeenInts() const
    {
        std::vector<int32_t> out;
        for (const auto& bytes : seen)
        {
            int32_t v = 0;
            if (bytes.size() >= 4)
                memcpy(&v, bytes.data(), 4);
            out.push_back(v);
        }
        return out;
    }

    std::vector<std::string>* journal;
    std::vector<VeEffectParameter*> parameters;
    std::vector<std::vector<uint8_t>> seen;
    std::vector<uint32_t> renderStates;
    // Every state in the order set; Settings() gives them as text.
    std::vector<FakeSetting> records;
    std::vector<std::string> Settings() const { return FakeSetting::Texts(records); }
    // The code compiled for each stage (vertex, geometry, pixel); empty for none.
    std::string shaders[3];
    int applies = 0;
    int ends = 0;
    bool failApply = false;
    bool failEnd = false;
    bool refuseClone = false;

private:
    void Note(const char* what)
    {
        if (journal)
            journal->push_back(std::string(what) + " " + name.GetText());
    }
    bool Record(const FakeSetting& setting)
    {
        renderStates.push_back(setting.id);
        records.push_back(setting);
        return true;
    }
};

// A sampler that records its states, starts from a default FakeSampler's
// states and can be told to refuse them.
class FakeSampler : public VeSampler
{
public:
    FakeSampler(const VeString& name, VeEffect* effect, VeAnnotationMap* annotations = nullptr,
                const FakeSampler* defaultSampler = nullptr)
        : VeSampler(name, effect, annotations)
    {
        if (defaultSampler)
        {
            states = defaultSampler->states;
            records = defaultSampler->records;
            refuseStates = defaultSampler->refuseStates;
        }
    }
    bool AddSamplerState(uint32_t id, const VeVector4& v) override { return Record(FakeSetting::Vector(id, v)); }
    bool AddSamplerState(uint32_t id, float value) override { return Record(FakeSetting::Float(id, value)); }
    bool AddSamplerState(uint32_t id, VeStateValueId value) override { return Record(FakeSetting::Enum(id, value)); }
    bool AddSamplerState(uint32_t id, int32_t value) override { return Record(FakeSetting::Int(id, value)); }
    bool AddSamplerState(uint32_t id, bool value) override { return Record(FakeSetting::Bool(id, value)); }
    bool CreateResource() override { return !failCreate; }

    std::vector<uint32_t> states;
    // Every state in the order added; Settings() gives them as text.
    std::vector<FakeSetting> records;
    std::vector<std::string> Settings() const { return FakeSetting::Texts(records); }
    bool failCreate = false;
    bool refuseStates = false;

private:
    bool Record(const FakeSetting& setting)
    {
        if (refuseStates)
            return false;
        states.push_back(setting.id);
        records.push_back(setting);
        return true;
    }
};

// Binds a given view into its slot at every call; removes itself after the
// first when once is set. Counts calls and live binders.
class FakeBinder : public VeTextureSlotBinder
{
public:
    FakeBinder(const VeGPUSamplingResourceViewPtr& view, bool once, int* live = nullptr)
        : view(view), once(once), live(live)
    {
        if (live)
            ++*live;
    }
    ~FakeBinder() override
    {
        if (live)
            --*live;
    }
    void BindTexture(VeTextureSlot* slot) override
    {
        ++binds;
        slot->SetBoundTexture(view);
        if (once)
            slot->SetBinder(VeTextureSlotBinderPtr());  // this binder may die after the call
        // Still alive here: the effect holds a count during the call.
        afterRemoval = binds;
    }
    VeGPUSamplingResourceViewPtr view;
    bool once;
    int* live;
    int binds = 0;
    int afterRemoval = 0;
};

// Makes one FakeBinder per slot and remembers the slots it was asked for.
class FakeBinderFactory : public VeTextureSlotBinderFactory
{
public:
    VeTextureSlotBinderPtr CreateTextureSlotBinder(VeTextureSlot* slot) override
    {
        slots.push_back(slot);
        if (giveNothing)
            return VeTextureSlotBinderPtr();
        return VeTextureSlotBinderPtr(new FakeBinder(VeGPUSamplingResourceViewPtr(), false));
    }
    std::vector<VeTextureSlot*> slots;
    bool giveNothing = false;
};

// Shuts the effect manager down after every test, so each starts afresh.
class EffectTest : public testing::Test
{
protected:
    void TearDown() override { VeEffectManager::ShutDown(); }
};
