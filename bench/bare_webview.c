/* bare_webview: the floor the desktop host is measured against. A GTK window
 * of the product's size with one WebKit web view that loads a near-empty page
 * the way the product loads its own (an ephemeral context, a custom scheme
 * answered from memory, a script message handler with replies).
 *
 *   bare_webview             the page posts one message when it has loaded;
 *                            "bare: ready" is printed on standard output.
 *   bare_webview roundtrip N the page posts N+50 messages, each after the
 *                            answer to the one before; the handler answers at
 *                            once. Prints "roundtrip <p50> <p99> <n>" (ms
 *                            between arrivals, first 50 left out) on stderr.
 */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

#define WARM_UP 50

static const char page[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>bare</title></head><body>"
    "<script>"
    "const h = window.webkit.messageHandlers.bench;"
    "const n = Number(new URLSearchParams(location.search).get('calls') || 0);"
    "window.addEventListener('load', async () => {"
    "  if (!n) { h.postMessage('ready'); return; }"
    "  for (let i = 0; i < n; i++) await "
    "h.postMessage('{\"object\":\"ModelsCollection\",\"method\":\"CountInvoices\",\"args\":[]}');"
    "  await h.postMessage('done');"
    "});"
    "</script></body></html>";

static double *arrivals;
static int arrived, capacity;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return x < y ? -1 : x > y;
}

static double quantile(double *sorted, int n, double q) {
  int rank = (int)(q * n + 0.999999);
  if (rank < 1) rank = 1;
  if (rank > n) rank = n;
  return sorted[rank - 1];
}

static void on_scheme(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *stream = g_memory_input_stream_new_from_data(page, sizeof page - 1, NULL);
  webkit_uri_scheme_request_finish(request, stream, sizeof page - 1, "text/html");
  g_object_unref(stream);
}

static gboolean on_message(WebKitUserContentManager *m, JSCValue *value, WebKitScriptMessageReply *reply,
                           gpointer data) {
  (void)m;
  (void)data;
  char *text = jsc_value_to_string(value);
  if (strcmp(text, "ready") == 0) {
    fputs("bare: ready\n", stdout);
    fflush(stdout);
  } else {
    if (arrived == capacity) {
      capacity = capacity ? capacity * 2 : 1024;
      arrivals = realloc(arrivals, sizeof *arrivals * (size_t)capacity);
    }
    arrivals[arrived++] = now_ms();
    if (strcmp(text, "done") == 0) gtk_main_quit();
  }
  g_free(text);
  JSCValue *answer = jsc_value_new_string(jsc_value_get_context(value), "{\"result\":0}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

int main(int argc, char **argv) {
  int calls = argc > 2 && strcmp(argv[1], "roundtrip") == 0 ? atoi(argv[2]) : 0;
  gtk_init(NULL, NULL);

  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme, NULL, NULL);
  WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", NULL);

  GtkWidget *view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, NULL));
  g_object_unref(content);
  g_object_unref(context);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1024, 768);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

  char uri[64];
  snprintf(uri, sizeof uri, "bare://page/index.html?calls=%d", calls ? calls + WARM_UP : 0);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();

  if (calls) {
    int n = arrived - WARM_UP - 1;
    if (n < 1) {
      fputs("bare_webview: the page did not finish\n", stderr);
      return 1;
    }
    double *gaps = malloc(sizeof *gaps * (size_t)n);
    for (int i = 0; i < n; i++) gaps[i] = arrivals[WARM_UP + 1 + i] - arrivals[WARM_UP + i];
    qsort(gaps, (size_t)n, sizeof *gaps, by_value);
    fprintf(stderr, "roundtrip %.4f %.4f %d\n", quantile(gaps, n, 0.5), quantile(gaps, n, 0.99), n);
    free(gaps);
  }
  free(arrivals);
  return 0;
}
