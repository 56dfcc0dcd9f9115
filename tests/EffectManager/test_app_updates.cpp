// App-update binding and running, and the factory and listener registries.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EffectManager/VeAnnotationMap.h"
#include "EffectManager/VeEffectManager.h"
#include "EffectManager/VeEffectParameter.h"
#include "EffectManager/VeEffectReloadListener.h"
#include "EffectManager/VeTextureSlotBinder.h"
#include "tests/graphics/log_capture.h"

namespace {

typedef VeEffectParameter P;

// Writes its next value into the first 4 bytes; can be told to fail.
class CountingHandler : public VeUpdateHandler
{
public:
    // Counts living handlers in an int owned by someone else, which must outlive the handler
    // because the destructor writes to it.
    explicit CountingHandler(int* live) : live(live) { ++*live; }
    ~CountingHandler() override { --*live; }
    bool Update(void* buffer, uint32_t byteSize) override
    {
        buffers.push_back(buffer);
        sizes.push_back(byteSize);
        // Counted before the write and before the result is chosen. The first call writes 101, and
        // a failing call still uses up a number and changes the buffer.
        ++next;
        // A buffer too small for an int32 is left untouched, though the call is still recorded.
        if (byteSize >= 4)
            memcpy(buffer, &next, 4);
        return !fail;
    }
    int* live;
    int32_t next = 100;
    bool fail = false;
    std::vector<void*> buffers;
    std::vector<uint32_t> sizes;
};

// Hands its one handler to every "Shared" request and nothing to others.
class SharingFactory : public VeUpdateHandlerFactory
{
public:
    SharingFactory() : handler(new CountingHandler(&live)) {}
    VeUpdateHandlerPtr CreateUpdateHandler(const VeString& name, P::ParameterDataType dataType, uint32_t arraySize,
                                           const VeAnnotationMap* annotations) override
    {
        // The request is noted before the name is looked at, so a test can tell "asked and gave
        // nothing" from "never asked".
        calls.push_back(name.GetText());
        lastType = dataType;
        lastArraySize = arraySize;
        lastAnnotations = annotations;
        if (name == "Shared")
            return VeUpdateHandlerPtr::StaticCast(handler);
        return VeUpdateHandlerPtr();
    }
    // Must stay declared before handler. Members are initialised in this order, so live is 0 when
    // the handler's constructor raises it to 1, and it still exists when the handler's destructor
    // lowers it.
    int live = 0;
    // The factory's own count keeps the handler alive without any parameter, until a test clears
    // this pointer.
    VeCountedPtr<CountingHandler> handler;
    std::vector<std::string> calls;
    P::ParameterDataType lastType = P::FLOAT;
    uint32_t lastArraySize = 0;
    const VeAnnotationMap* lastAnnotations = nullptr;
};

VeAnnotationMap* AppUpdate(VeAnnotationValue* value)
{
    // "Other" is there in all cases, so a null value gives a map that has entries but no AppUpdate
    // key.
    VeAnnotationMap* map = new VeAnnotationMap;
    map->SetValue("Other", VeAnnotationValuePtr(new VeAnnotationValue(1.0f)));
    if (value)
        map->SetValue("AppUpdate", VeAnnotationValuePtr(value));
    return map;
}

VeAnnotationMap* AppUpdate(const char* name)
{
    // Because of this overload a bare nullptr argument would be ambiguous; callers that want no
    // key must cast it to VeAnnotationValue*.
    return AppUpdate(new VeAnnotationValue(VeString(name)));
}

class AppUpdates : public testing::Test
{
protected:
    void SetUp() override
    {
        em = VeEffectManager::GetRef();
        // Two names lead to the same factory: it answers "Shared" with its handler and "Empty"
        // with nothing. "Nobody" is left unregistered for the warning case.
        em->RegisterUpdateHandlerFactory("Shared", &factory);
        em->RegisterUpdateHandlerFactory("Empty", &factory);
    }
    // Runs before the fixture's members are destroyed, so the manager is gone before the factory
    // it was given by address.
    void TearDown() override { VeEffectManager::ShutDown(); }

    VeEffectManager* em = nullptr;
    SharingFactory factory;
};

}  // namespace

TEST_F(AppUpdates, BindingFollowsTheAppUpdateAnnotation)
{
    struct Case
    {
        const char* name;
        // A function and not a ready map, so each case gets a fresh one when its parameter is
        // made. The test hands the map over and does not free it.
        std::function<VeAnnotationMap*()> annotations;
        bool handler;
        const char* factoryCall;  // null: the factory is not asked
        const char* message;      // null: nothing logged
        int level;
    } cases[] = {
        {"no map", [] { return nullptr; }, false, nullptr, nullptr, 0},
        {"no AppUpdate key", [] { return AppUpdate((VeAnnotationValue*)nullptr); }, false, nullptr, nullptr, 0},
        {"a number", [] { return AppUpdate(new VeAnnotationValue(2.0f)); }, false, nullptr,
         "Trying to read a string from an AnnotationValue that has another type.", VE_LOG_ERROR},
        {"an unknown name", [] { return AppUpdate("Nobody"); }, false, nullptr,
         "Don't know how to handle AppUpdate named: Nobody", VE_LOG_WARNING},
        {"a factory that gives nothing", [] { return AppUpdate("Empty"); }, false, "Empty", nullptr, 0},
        {"a factory that gives a handler", [] { return AppUpdate("Shared"); }, true, "Shared", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        factory.calls.clear();
        LogCapture log;
        VeAnnotationMap* annotations = c.annotations();
        // Binding happens in the constructor, so the handler, the factory's calls and the log can
        // be checked right after this line.
        P p(1.0f, 3u, annotations);
        EXPECT_EQ(p.GetUpdateHandler().IsValid(), c.handler);
        if (c.factoryCall)
        {
            ASSERT_EQ(factory.calls.size(), 1u);
            EXPECT_EQ(factory.calls[0], c.factoryCall);
            EXPECT_EQ(factory.lastType, P::FLOAT);
            EXPECT_EQ(factory.lastArraySize, 3u);
            // Compares addresses: the factory is given the very map the parameter was made with.
            EXPECT_EQ(factory.lastAnnotations, annotations);
        }
        else
            EXPECT_TRUE(factory.calls.empty());
        if (c.message)
        {
            ASSERT_EQ(log.lines.size(), 1u);
            EXPECT_TRUE(log.Has(c.message, c.level)) << log.lines[0].first;
        }
        else
            EXPECT_TRUE(log.lines.empty());
        // Without a handler the value stays as it is.
        if (!c.handler)
        {
            // Having nothing to run counts as success, and the 1.0 given at construction stays.
            EXPECT_TRUE(p.RunAppUpdate());
            float f;
            memcpy(&f, p.GetValuePtr(), 4);
            EXPECT_EQ(f, 1.0f);
        }
    }
    // One warning per parameter made.
    LogCapture log;
    P a(1.0f, AppUpdate("Nobody")), b(2.0f, AppUpdate("Nobody"));
    EXPECT_EQ(log.Count("Don't know how to handle AppUpdate named: Nobody", VE_LOG_WARNING), 2u);
    EXPECT_TRUE(log.lines[0].first.find("EffectManager/VeEffectParameter.cpp(") == 0) << log.lines[0].first;
}

TEST_F(AppUpdates, RunningWritesTheWholeBufferThroughTheSharedHandler)
{
    // Held by pointer so each parameter can be released at a chosen moment. Two int32 elements
    // make the 8-byte buffer expected below, and the int vector makes 16.
    std::unique_ptr<P> a(new P(int32_t(0), 2u, AppUpdate("Shared")));
    std::unique_ptr<P> b(new P(P::VECTOR_INT, AppUpdate("Shared")));
    EXPECT_EQ(a->GetUpdateHandler().get(), b->GetUpdateHandler().get());
    factory.handler = VeCountedPtr<CountingHandler>();  // only the parameters hold it now
    // A plain pointer that holds no count; it may be used only while a or b is alive.
    CountingHandler* handler = static_cast<CountingHandler*>(a->GetUpdateHandler().get());

    EXPECT_TRUE(a->RunAppUpdate());
    EXPECT_TRUE(b->RunAppUpdate());
    ASSERT_EQ(handler->buffers.size(), 2u);
    EXPECT_EQ(handler->buffers[0], a->GetValuePtr());
    EXPECT_EQ(handler->sizes[0], 8u);
    EXPECT_EQ(handler->buffers[1], b->GetValuePtr());
    EXPECT_EQ(handler->sizes[1], 16u);
    // One counter serves both parameters: starting from 100, a's run wrote 101 and b's wrote 102.
    EXPECT_EQ(*(int32_t*)a->GetValuePtr(), 101);
    EXPECT_EQ(*(int32_t*)b->GetValuePtr(), 102);

    // A failing handler's result is the parameter's.
    handler->fail = true;
    // The failing run still writes, which leaves 103 in a.
    EXPECT_FALSE(a->RunAppUpdate());
    handler->fail = false;

    // Switched off: true, the value untouched, the handler not called.
    em->EnableAppUpdates(false);
    EXPECT_TRUE(em->AreAppUpdatesEnabled() == false);
    EXPECT_TRUE(a->RunAppUpdate());
    // Still the 103 of the failing run. The 3 buffers on the next line are two good runs and one
    // failed one, so the switched-off run never reached the handler.
    EXPECT_EQ(*(int32_t*)a->GetValuePtr(), 103);
    EXPECT_EQ(handler->buffers.size(), 3u);
    em->EnableAppUpdates(true);

    // Releasing one parameter keeps the handler for the other.
    a.reset();
    // The factory gave up its count earlier, so b alone keeps the handler alive here.
    EXPECT_EQ(factory.live, 1);
    EXPECT_TRUE(b->RunAppUpdate());
    // 104 and not 105, because the run made while updates were off took no number.
    EXPECT_EQ(*(int32_t*)b->GetValuePtr(), 104);
    b.reset();
    // The last count went with b, so the handler's destructor has run.
    EXPECT_EQ(factory.live, 0);
}

TEST_F(AppUpdates, RepeatRegistrationsWarnAndReplace)
{
    SharingFactory second;
    LogCapture log;
    em->RegisterUpdateHandlerFactory("Shared", &second);
    EXPECT_EQ(log.Count("Second update handler factory defined for AppUpdate: Shared", VE_LOG_WARNING), 1u);
    EXPECT_EQ(em->GetUpdateHandlerFactory("Shared"), &second);
    // Names are matched with their case, so "shared" is unknown.
    EXPECT_EQ(em->GetUpdateHandlerFactory("shared"), nullptr);

    // Only the addresses of these factories matter; they are never asked for a binder here.
    struct Binders : VeTextureSlotBinderFactory
    {
        VeTextureSlotBinderPtr CreateTextureSlotBinder(VeTextureSlot*) override { return VeTextureSlotBinderPtr(); }
    } one, two, fallback;
    // Drops the warning above, so the log checks from here on concern binder factories alone.
    log.Clear();
    EXPECT_EQ(em->GetTextureSlotBinderFactory("ScriptVariable"), nullptr);
    em->RegisterTextureSlotBinderFactory("ScriptVariable", &one);
    EXPECT_TRUE(log.lines.empty());
    em->RegisterTextureSlotBinderFactory("ScriptVariable", &two);
    EXPECT_EQ(log.Count("Second texture binder factory defined for binder type: ScriptVariable", VE_LOG_WARNING), 1u);
    EXPECT_EQ(em->GetTextureSlotBinderFactory("ScriptVariable"), &two);
    EXPECT_EQ(em->GetTextureSlotBinderFactory("RenderTarget1"), nullptr);
    // The default answers for names that nobody registered, the empty one included. A registered
    // name still gets its own factory.
    em->SetDefaultTextureSlotBinderFactory(&fallback);
    EXPECT_EQ(em->GetTextureSlotBinderFactory("RenderTarget1"), &fallback);
    EXPECT_EQ(em->GetTextureSlotBinderFactory(""), &fallback);
    EXPECT_EQ(em->GetTextureSlotBinderFactory("ScriptVariable"), &two);
    // The one line is the repeat warning: failed lookups and setting the default log nothing.
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST_F(AppUpdates, UnregisteringTakesOutEveryNameOfOneFactory)
{
    SharingFactory other;
    // Together with the fixture's "Shared" and "Empty" the factory has twelve names. A removal
    // that skipped entries while erasing could leave some of them behind.
    const char* names[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J"};
    for (const char* n : names)
        em->RegisterUpdateHandlerFactory(n, &factory);
    em->RegisterUpdateHandlerFactory("Other", &other);
    P held(int32_t(0), AppUpdate("Shared"));

    LogCapture log;
    SharingFactory unregistered;
    // A factory without names is accepted silently and takes nobody else's names out.
    em->UnregisterUpdateHandlerFactory(&unregistered);
    EXPECT_EQ(em->GetUpdateHandlerFactory("Shared"), &factory);

    em->UnregisterUpdateHandlerFactory(&factory);
    for (const char* n : names)
        EXPECT_EQ(em->GetUpdateHandlerFactory(n), nullptr) << n;
    EXPECT_EQ(em->GetUpdateHandlerFactory("Shared"), nullptr);
    EXPECT_EQ(em->GetUpdateHandlerFactory("Empty"), nullptr);
    EXPECT_EQ(em->GetUpdateHandlerFactory("Other"), &other);
    // The manager is itself the factory for its built-in names, so removing another factory must
    // leave them in place.
    EXPECT_EQ(em->GetUpdateHandlerFactory("PassNumber"), em);
    EXPECT_EQ(em->GetUpdateHandlerFactory("ResourceDimensions"), em);
    EXPECT_TRUE(log.lines.empty());
    // Parameters keep what they hold.
    EXPECT_TRUE(held.GetUpdateHandler().IsValid());
    // A name registered again afterwards gives no repeat warning.
    em->RegisterUpdateHandlerFactory("A", &other);
    // The names were really erased and not just set to null, so "A" counts as new.
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(AppUpdates, ListenersKeepDuplicatesAndRemoveTheFirst)
{
    struct Listener : VeEffectReloadListener
    {
        void OnEffectReload(VeEffectPtr, VeEffectPtr) override {}
    } a, b;
    // The same listener is added twice on purpose: the list becomes a, b, a, and removing a takes
    // out the first, leaving b, a in that order.
    em->AddEffectReloadListener(&a);
    em->AddEffectReloadListener(&b);
    em->AddEffectReloadListener(&a);
    em->RemoveEffectReloadListener(&a);
    const VeArray<VeEffectReloadListener*>& listeners = em->GetEffectReloadListeners();
    ASSERT_EQ(listeners.GetCount(), 2u);
    EXPECT_EQ(listeners[0], &b);
    EXPECT_EQ(listeners[1], &a);
    Listener absent;
    // Removing a listener that was never added changes nothing.
    em->RemoveEffectReloadListener(&absent);
    EXPECT_EQ(listeners.GetCount(), 2u);
}
