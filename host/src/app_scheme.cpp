/*
 * Answers app-scheme requests from the application's stored web files. Each request path goes to
 * serve_stored_file together with the configured security policy. A failure ends the request with
 * a not-found error carrying the returned message. A success becomes a 200 response: its body is
 * moved into GBytes, and its headers carry the content type and, when present, the security
 * policy.
 */
#include "app_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "shell.h"

namespace zelk {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    // Every serving failure is reported as not found, whatever its cause.
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
}

void serve_request_cb(WebKitURISchemeRequest* request, gpointer data) {
    const auto& app = *static_cast<const Application*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request without a path is served as the empty path.
    auto served =
        serve_stored_file(app.stored_files(), path != nullptr ? path : "", app.config().security_policy);
    if (!served) {
        finish_with_error(request, served.error());
        return;
    }
    auto& response = served.value();
    const auto size = static_cast<gint64>(response.body.size());
    // GBytes takes the body over; the string is freed with it.
    auto* body = new std::string(std::move(response.body));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) reply = webkit_uri_scheme_response_new(stream, size);
    // With a header map of our own, WebKit takes the content type only from it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
    if (response.content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    response.content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_response_set_status(reply, 200, nullptr);
    webkit_uri_scheme_request_finish_with_response(request, reply);
}

}  // namespace

void register_app_scheme(Application& app) {
    // The Application is passed as user data with no destroy function, so it must outlive the web
    // context's use of the scheme.
    webkit_web_context_register_uri_scheme(app.web_context(), std::string(kAppScheme).c_str(),
                                           serve_request_cb, &app, nullptr);
}

}  // namespace zelk
