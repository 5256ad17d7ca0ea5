/* Preloaded into xdg-desktop-portal-wlr by tests/support/wayland-session, nowhere else.
 *
 * Debian 12's portal backend refuses to start a screen cast unless the compositor offers a DMA-BUF
 * format for screencopy frames, and a compositor on the software renderer (no GPU, as on test machines)
 * offers only shared memory. Here every shared-memory format the compositor offers is offered once more
 * as a DMA-BUF format. With no GPU device to allocate DMA-BUFs from, the backend still hands PipeWire
 * shared-memory buffers only, so what the capture code receives is what it receives on a real desktop. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>

struct wl_proxy;
const char* wl_proxy_get_class(struct wl_proxy* proxy);

/* The events of zwlr_screencopy_frame_v1 (version 3), in protocol order. */
typedef struct TFrameEvents {
    void (*Buffer)(void* data, void* frame, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t stride);
    void (*Flags)(void* data, void* frame, uint32_t flags);
    void (*Ready)(void* data, void* frame, uint32_t secHigh, uint32_t secLow, uint32_t nsec);
    void (*Failed)(void* data, void* frame);
    void (*Damage)(void* data, void* frame, uint32_t x, uint32_t y, uint32_t width, uint32_t height);
    void (*LinuxDmabuf)(void* data, void* frame, uint32_t format, uint32_t width, uint32_t height);
    void (*BufferDone)(void* data, void* frame);
} TFrameEvents;

/* The backend registers one static listener table for every frame. */
static const TFrameEvents* GOriginal;
static TFrameEvents GPatched;

/* wl_shm names its two basic formats 0 and 1; every other wl_shm code already is the DRM fourcc. */
static uint32_t DrmFormatOf(uint32_t shmFormat) {
    if (shmFormat == 0)
        return 0x34325241u; /* AR24 */
    if (shmFormat == 1)
        return 0x34325258u; /* XR24 */
    return shmFormat;
}

static void BufferAlsoAsDmabuf(void* data, void* frame, uint32_t format, uint32_t width, uint32_t height,
                               uint32_t stride) {
    GOriginal->Buffer(data, frame, format, width, height, stride);
    if (GOriginal->LinuxDmabuf)
        GOriginal->LinuxDmabuf(data, frame, DrmFormatOf(format), width, height);
}

int wl_proxy_add_listener(struct wl_proxy* proxy, void (**implementation)(void), void* data) {
    static int (*real)(struct wl_proxy*, void (**)(void), void*);
    if (!real)
        *(void**)&real = dlsym(RTLD_NEXT, "wl_proxy_add_listener");
    if (strcmp(wl_proxy_get_class(proxy), "zwlr_screencopy_frame_v1") == 0) {
        const TFrameEvents* events = (const TFrameEvents*)implementation;
        if (GOriginal != events) {
            GOriginal = events;
            GPatched = *events;
            GPatched.Buffer = BufferAlsoAsDmabuf;
        }
        implementation = (void (**)(void)) & GPatched;
    }
    return real(proxy, implementation, data);
}
