#pragma once
// The platform-independent face of the window and the graphics device: the
// engine opens the window, runs the message loop and presents through it, and
// receives input and the per-frame render call from it.

#include <cstdint>
#include "foundation/VeList.h"
#include "foundation/VeString.h"
#include "graphics/VeDisplaySettings.h"
#include "graphics/VeInputListener.h"

// Called once per paint of the window; the engine draws its frame here.
class VeRenderListener
{
public:
    virtual ~VeRenderListener() {}
    virtual void OnRender() = 0;
};

class VeWindowManager
{
public:
    enum
    {
        KEY_EVENT_PRESSED = 0,
        KEY_EVENT_RELEASED = 1
    };

    virtual ~VeWindowManager();

    virtual bool IsAPIAvailable() = 0;
    virtual bool CreateMainWindow(const VeDisplaySettings& settings, bool withConsole, bool show) = 0;
    virtual void PresentWindow() = 0;
    virtual bool RunMessageLoop() = 0;
    virtual void Exit() = 0;
    virtual void ShowMouse(bool show) = 0;
    virtual void GetMousePosition(int32_t* x, int32_t* y) = 0;
    virtual void GetMousePositionRelative(float* x, float* y) = 0;
    virtual void SetMousePosition(int32_t x, int32_t y) = 0;
    virtual void SetMousePositionRelative(float x, float y) = 0;
    virtual uint32_t GetWindowID() const = 0;
    virtual uint32_t GetWindowWidth() const = 0;
    virtual uint32_t GetWindowHeight() const = 0;
    virtual float GetDesktopAspectRatio() const;
    virtual uint32_t GetDesktopWidth() const;
    virtual uint32_t GetDesktopHeight() const;
    virtual const VeString& GetGPUDescription() const = 0;
    virtual const VeString& GetGPUVendor() const = 0;
    virtual const VeString& GetGPUDriverVersion() const = 0;
    virtual void ShowMessageBox(VeString& title, VeString& message);
    virtual bool IsDisplayModeSupported(uint32_t width, uint32_t height, uint32_t bitsPerChannel,
                                        uint32_t refreshRate) const;
    virtual void RequestRender();

    // The process-wide manager, created on the first call.
    static VeWindowManager* GetPtr();
    static VeWindowManager* GetRef() { return GetPtr(); }
    // The manager when one exists; never creates one.
    static VeWindowManager* GetExistingPtr() { return ms_instance; }
    // Deletes the manager; a later GetPtr makes a new one.
    static void ShutDown();

    // Listeners are not owned. The list may change while an event is being
    // dispatched: a listener removed then is not called any more, one added
    // then is called from the next event on.
    void AddInputListener(VeInputListener* listener);
    void RemoveInputListener(VeInputListener* listener);
    void SetRenderListener(VeRenderListener* listener) { renderListener = listener; }
    void RemoveRenderListener(VeRenderListener* listener)
    {
        if (renderListener == listener)
            renderListener = nullptr;
    }
    VeRenderListener* GetRenderListener() const { return renderListener; }

    // Walks the listeners in registration order until one accepts the event.
    void DispatchKeyEvent(VeKeyEvent* event, int32_t kind);
    void DispatchMouseMoveEvent(VeMouseMoveEvent* event);

protected:
    VeWindowManager();
    // Installs a manager as the process-wide one (replacing none: the caller
    // shuts the previous one down first). Platform classes and tests use it.
    static void SetInstance(VeWindowManager* manager);

    VeList<VeInputListener*> inputListeners;
    VeRenderListener* renderListener;

private:
    template <class Call>
    void Dispatch(Call call);
    void CompactListeners();

    uint32_t dispatchDepth;
    bool listenersRemoved;

    static VeWindowManager* ms_instance;
};
