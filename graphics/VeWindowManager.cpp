// Base behaviour of the window manager: the singleton, the listener lists and
// their dispatch, and the bodies a platform may lack.

#include "graphics/VeWindowManager.h"

#include "foundation/VeLogManager.h"
#include "graphics/D3D10/VeD3D10WindowManager.h"

// Holds the one window manager and passes input and render requests to listeners. GetPtr makes the
// manager on first use unless SetInstance has installed one, and ShutDown deletes it. Input events
// go through Dispatch, which shares dispatchDepth and listenersRemoved with RemoveInputListener,
// so that listeners can be added or removed, or further events sent, while one is being delivered.
VeWindowManager* VeWindowManager::ms_instance = nullptr;

VeWindowManager::VeWindowManager()
    : renderListener(nullptr), dispatchDepth(0), listenersRemoved(false)
{
}

// A manager deleted directly clears the shared pointer. After ShutDown, or once SetInstance has
// put in another manager, the pointer is left alone.
VeWindowManager::~VeWindowManager()
{
    inputListeners.Clear();
    if (ms_instance == this)
        ms_instance = nullptr;
}

VeWindowManager* VeWindowManager::GetPtr()
{
    if (!ms_instance)
        ms_instance = new VeD3D10WindowManager();
    return ms_instance;
}

void VeWindowManager::ShutDown()
{
    VeWindowManager* manager = ms_instance;
    // Cleared before the delete, so that GetPtr does not hand out an object being destroyed. With
    // no manager, deleting null does nothing.
    ms_instance = nullptr;
    delete manager;
}

void VeWindowManager::SetInstance(VeWindowManager* manager)
{
    ms_instance = manager;
}

float VeWindowManager::GetDesktopAspectRatio() const
{
    VeString msg;
    msg.Format("GetDesktopAspectRatio()  not implemented on this platform!!!!  Returning 1.3");
    VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, __LINE__);
    return 1.3f;
}

uint32_t VeWindowManager::GetDesktopWidth() const
{
    VeString msg;
    msg.Format("GetDesktopWidth() not implemented on this platform!!!  Returning 1280.");
    VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, __LINE__);
    return 1280;
}

uint32_t VeWindowManager::GetDesktopHeight() const
{
    VeString msg;
    msg.Format("GetDesktopHeight() not implemented on this platform!!! Returning 1024.");
    VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, __LINE__);
    return 1024;
}

// The title is dropped, but the text still goes to the log at info level.
void VeWindowManager::ShowMessageBox(VeString& /*title*/, VeString& message)
{
    VeString msg;
    msg.Format("ShowMessageBox not implemented on this platform!!!");
    VeLogManager::GetRef()->Log(msg, VE_LOG_WARNING, __FILE__, __LINE__);
    VeLogManager::GetRef()->Log(message, VE_LOG_INFO, nullptr, -1);
}

bool VeWindowManager::IsDisplayModeSupported(uint32_t, uint32_t, uint32_t, uint32_t) const
{
    VeString msg;
    msg.Format("IsDisplayModeSupported() not implemented for this platform or API");
    VeLogManager::GetRef()->Log(msg, VE_LOG_ERROR, __FILE__, __LINE__);
    return true;
}

void VeWindowManager::RequestRender()
{
    if (renderListener)
        renderListener->OnRender();
}

// Null is refused because a null entry marks a removed listener. A listener removed and added
// again during a dispatch gets a new entry at the end and waits for the next event.
void VeWindowManager::AddInputListener(VeInputListener* listener)
{
    if (!listener)
        return;
    for (VeInputListener* l : inputListeners)
        if (l == listener)
            return;
    inputListeners.PushBack(listener);
}

void VeWindowManager::RemoveInputListener(VeInputListener* listener)
{
    if (!listener)
        return;
    if (dispatchDepth == 0)
    {
        inputListeners.RemoveAll(listener);
        return;
    }
    // While a dispatch walks the list its nodes stay; the entry is blanked and
    // the list compacted when the outermost dispatch ends.
    for (VeInputListener*& l : inputListeners)
    {
        if (l == listener)
        {
            l = nullptr;
            listenersRemoved = true;
        }
    }
}

// Called only at depth 0: unlinking nodes earlier would pull them from under a walk still in
// progress.
void VeWindowManager::CompactListeners()
{
    listenersRemoved = false;
    inputListeners.RemoveAll(nullptr);
}

// Calls the listeners present when the dispatch began, in order, skipping any
// removed meanwhile, until one accepts; listeners added meanwhile sit after
// that many entries and wait for the next event.
template <class Call>
void VeWindowManager::Dispatch(Call call)
{
    ++dispatchDepth;
    uint32_t count = inputListeners.GetCount();
    VeListNode<VeInputListener*>* node = inputListeners.GetFirst();
    for (uint32_t i = 0; i < count && node; ++i, node = node->next)
    {
        VeInputListener* listener = node->value;
        if (listener && call(listener))
            break;
    }
    // A nested dispatch ends at depth 1 or more and leaves the blanked entries, since an outer one
    // still walks the nodes; the outermost reaches 0 and compacts.
    if (--dispatchDepth == 0 && listenersRemoved)
        CompactListeners();
}

// The accepted state is not reset here, so an event that arrives accepted stops after its first
// listener. A kind other than pressed or released calls nobody.
void VeWindowManager::DispatchKeyEvent(VeKeyEvent* event, int32_t kind)
{
    if (!event)
        return;
    if (kind == KEY_EVENT_PRESSED)
        Dispatch([event](VeInputListener* l) {
            l->KeyPressed(event);
            return event->IsAccepted();
        });
    else if (kind == KEY_EVENT_RELEASED)
        Dispatch([event](VeInputListener* l) {
            l->KeyReleased(event);
            return event->IsAccepted();
        });
}

void VeWindowManager::DispatchMouseMoveEvent(VeMouseMoveEvent* event)
{
    if (!event)
        return;
    Dispatch([event](VeInputListener* l) {
        l->MouseMoved(event);
        return event->IsAccepted();
    });
}

// Uses the window width at the time of the call: 160 of 640 gives 0.25. A negative x, as during a
// captured drag, gives a negative result.
float VeMouseMoveEvent::GetRelativeX() const
{
    return static_cast<float>(x) / static_cast<float>(VeWindowManager::GetRef()->GetWindowWidth());
}

float VeMouseMoveEvent::GetRelativeY() const
{
    return static_cast<float>(y) / static_cast<float>(VeWindowManager::GetRef()->GetWindowHeight());
}
