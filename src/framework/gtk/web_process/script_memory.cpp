// Loaded by WebKit into the web process: gives the page
// window.__VARDELLE_RELEASE_SCRIPT_MEMORY__(), which collects the script
// heap's garbage now. The script heap collects as the page allocates, not when
// it sits idle, so the cards a long scroll let go of would stay in memory until
// the page next did something; the page calls this once a scroll has rested.
//
// The collection that runs at once is exported by the JavaScript engine without
// a public header, so it is looked up when the extension loads; an engine
// without it gets the public call, which only hastens the next collection.
#include <dlfcn.h>

#include <JavaScriptCore/JSBase.h>
#include <webkit2/webkit-web-extension.h>

#include "framework/gtk/gobject_ref.hpp"

namespace {

using CollectNow = void (*)(JSContextRef);
CollectNow collect_now = nullptr;

void release_script_memory(gpointer frame) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(WEBKIT_FRAME(frame));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context == nullptr) return;
  if (collect_now != nullptr) {
    collect_now(context);
  } else {
    JSGarbageCollect(context);
  }
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const fw::GObjectRef<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
  // The frame outlives its window object, which is cleared again on each load.
  const fw::GObjectRef<JSCValue> function(jsc_value_new_function(context.get(), "releaseScriptMemory",
                                                                 G_CALLBACK(release_script_memory), frame,
                                                                 nullptr, G_TYPE_NONE, 0));
  jsc_context_set_value(context.get(), "__VARDELLE_RELEASE_SCRIPT_MEMORY__", function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  collect_now = reinterpret_cast<CollectNow>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
