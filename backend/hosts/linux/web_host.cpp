#include "hosts/linux/web_host.h"

#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/main_loop.h"

namespace pelmora::desktop {

// The handlers are shared with WebKit's callbacks, which can outlive the
// window: a request already on its way is answered after the view is gone,
// and worker threads still running a call keep their own copy.
using SharedHandlers = std::shared_ptr<const SiteHandlers>;

struct WebHost::Impl {
  SharedHandlers handlers;
  std::function<void()> on_closed;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
};

namespace {

// Runs `work` on a thread of its own. Should the thread not start, `work`
// runs here instead, which only costs this caller its responsiveness.
void run_detached(std::function<void()> work) {
  try {
    std::thread(work).detach();
  } catch (const std::system_error&) {
    work();
  }
}

void finish(WebKitURISchemeRequest* request, SiteAnswer answer) {
  GInputStream* stream = nullptr;
  gsize size = 0;
  if (answer.borrowed.data() != nullptr) {
    size = answer.borrowed.size();
    stream = g_memory_input_stream_new_from_data(answer.borrowed.data(), static_cast<gssize>(size), nullptr);
  } else {
    auto body = std::make_unique<std::string>(std::move(answer.owned));
    size = body->size();
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, body.get());
    body.release();
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // WebKit uses this text as the MIME type as given: with "; charset=..."
  // it is no type WebKit knows, and under nosniff a style sheet so typed is
  // dropped. The bare type goes here, the full one in the header.
  std::string_view type = answer.content_type;
  webkit_uri_scheme_response_set_content_type(response, std::string(type.substr(0, type.find(';'))).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// User data of a callback that holds its own reference to the handlers.
gpointer handlers_ref(const SharedHandlers& handlers) { return new SharedHandlers(handlers); }
void handlers_unref(gpointer data, GClosure* = nullptr) { delete static_cast<SharedHandlers*>(data); }
const SiteHandlers& handlers_of(gpointer data) { return **static_cast<SharedHandlers*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const SiteHandlers& handlers = handlers_of(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_own_uri(uri)) {
    finish(request, answer_foreign());
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* raw = webkit_uri_scheme_request_get_path(request);
  std::string raw_path = raw != nullptr ? raw : "";
  // A path that does not decode goes on as it came; the uploads handler
  // finds no such file and says so.
  std::string path = decode_path(raw_path).value_or(raw_path);
  if (const EmbeddedFile* file = handlers.page_file(method != nullptr ? method : "GET", path)) {
    finish(request, answer_page_file(*file));
    return;
  }
  // The uploads handler reads the disk: answer from a worker so a slow disk
  // never stalls the window.
  g_object_ref(request);
  run_detached([request, path = std::move(path), fallback = handlers.fallback] {
    SiteAnswer answer = answer_upload(fallback(path));
    post_to_main([request, answer = std::move(answer)]() mutable {
      finish(request, std::move(answer));
      g_object_unref(request);
    });
  });
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  const SiteHandlers& handlers = handlers_of(data);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  webkit_script_message_reply_ref(reply);
  auto answer = [context, reply](std::string text) {
    post_to_main([context, reply, text = std::move(text)] {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      JSCValue* v = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, v);
      g_object_unref(v);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  };
  if (!jsc_value_is_string(value)) {
    answer(bridge_reply_text(Reply{false, "null", "the bridge takes the request as JSON text"}));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string request = text != nullptr ? text : "";
  g_free(text);
  // Every call on a thread of its own: calls overlap, and one that waits for
  // a dialog holds up nothing else.
  run_detached([request = std::move(request), call = handlers.call, answer] { answer(call(request)); });
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_own_uri(uri)) webkit_policy_decision_use(decision);
      else webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    default: return FALSE;
  }
}

GLogWriterOutput errors_only(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return g_log_writer_default(level, fields, n, nullptr);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void quiet_shell_logs() { g_log_set_writer_func(errors_only, nullptr, nullptr); }

WebHost::WebHost(SiteHandlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->handlers = std::make_shared<const SiteHandlers>(std::move(handlers));
}

WebHost::~WebHost() {
  // The window's signals point at this object: close it first. Main thread.
  if (impl_->window != nullptr) {
    impl_->on_closed = nullptr;
    gtk_widget_destroy(GTK_WIDGET(impl_->window));
  }
}

GtkWindow* WebHost::window() const { return impl_->window; }

WebKitWebView* WebHost::web_view() const { return impl_->view; }

void WebHost::open(const WindowOptions& options, std::function<void()> on_closed) {
  adopt_main_thread();
  impl_->on_closed = std::move(on_closed);

  // Nothing of the page is kept on disk between runs: the site is embedded,
  // and what the user keeps lives in the backend's files.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  // One document for the program's whole life: no memory cache of other
  // pages to keep.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, handlers_ref(impl_->handlers),
                                         [](gpointer data) { handlers_unref(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled, so ES modules, fonts and module preloads load
  // from it like from an https origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect_data(content, "script-message-with-reply-received::pelmora", G_CALLBACK(on_bridge_message),
                        handlers_ref(impl_->handlers), handlers_unref, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "pelmora", nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "enable-write-console-messages-to-stdout", FALSE,
      // Nothing to go back to, and a billing screen of flat boxes and text
      // needs no GPU compositing, whose buffers cost more memory than the
      // page itself.
      "enable-page-cache", FALSE, "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  impl_->view = WEBKIT_WEB_VIEW(view);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* impl = static_cast<WebHost::Impl*>(data);
                     impl->window = nullptr;
                     impl->view = nullptr;
                     if (impl->on_closed) impl->on_closed();
                   }),
                   impl_.get());
  impl_->window = GTK_WINDOW(window);

  webkit_web_view_load_uri(impl_->view, options.start_uri.c_str());
  gtk_widget_show_all(window);
}

void WebHost::fullscreen() {
  post_to_main([impl = impl_.get()] {
    if (impl->window != nullptr) gtk_window_fullscreen(impl->window);
  });
}

void WebHost::unfullscreen() {
  post_to_main([impl = impl_.get()] {
    if (impl->window != nullptr) gtk_window_unfullscreen(impl->window);
  });
}

}  // namespace pelmora::desktop
