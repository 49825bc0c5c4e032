#include "host/shell/linux/bridge.h"

#include <malloc.h>

#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "host/core/app_scheme.h"
#include "host/core/commands.h"
#include "host/core/web_image.h"
#include "host/shell/linux/web_image_fetch.h"

namespace kavro {
namespace {

constexpr size_t kLargeReply = 1 << 20;

bool shows_app(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri && is_app_page_uri(uri);
}

// Keeps a reply and the page's script context alive until a worker's answer arrives.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  gtk::Ref<JSCContext> context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(gtk::Ref<JSCContext>::share(c)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  void answer(const std::string& text) {
    auto value = gtk::Ref<JSCValue>::adopt(jsc_value_new_string(context.get(), text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

// The page posts a call as its JSON text, or as {call, content} with a note's text beside it.
// The text is read as bytes: a note may hold NUL characters.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
  auto value = gtk::Ref<JSCValue>::adopt(jsc_value_object_get_property(object, name));
  if (!value || !jsc_value_is_string(value.get())) return std::nullopt;
  GBytes* bytes = jsc_value_to_string_as_bytes(value.get());
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  return out;
}

}  // namespace

ViewEvents::ViewEvents(WebKitWebView* view) : target_(std::make_shared<Target>(Target{view})) {}

void ViewEvents::detach() { target_->view = nullptr; }

void ViewEvents::emit(const std::string& event) {
  gtk::on_main_thread([target = target_, script = event_dispatch_script(event)] {
    if (!shows_app(target->view)) return;
    webkit_web_view_evaluate_javascript(target->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

Bridge::Bridge(WebKitWebView* view, WebKitUserContentManager* content, std::shared_ptr<Dialogs> dialogs,
               std::shared_ptr<Keyring> keyring, std::shared_ptr<const ChangeJournal> changes)
    : view_(view),
      dialogs_(std::move(dialogs)),
      keyring_(std::move(keyring)),
      changes_(std::move(changes)),
      key_(new_bridge_key()) {
  const std::string name(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, name.c_str(), nullptr);
  const char* allow[] = {"kavro://localhost/app/*", nullptr};
  auto source = bridge_script(key_);
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  message_ = gtk::Signal::connect<gboolean(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*)>(
      content, ("script-message-with-reply-received::" + name).c_str(),
      [this](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply) {
        return on_message(value, reply);
      });
}

gboolean Bridge::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the app's own page is answered; anything else gets no handler at all.
  if (!shows_app(view_)) return FALSE;
  std::string text;
  std::optional<std::string> content;
  if (jsc_value_is_string(value)) {
    gtk::CString whole{jsc_value_to_string(value)};
    text = whole.get() ? whole.get() : "";
  } else if (jsc_value_is_object(value) && !jsc_value_is_array(value)) {
    auto call = string_property(value, "call");
    content = string_property(value, "content");
    if (!call || !content) return FALSE;
    text = std::move(*call);
  } else {
    return FALSE;
  }
  const bool large_call = text.size() + (content ? content->size() : 0) >= kLargeReply;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // WebKitGTK does not say which frame sent a message; the key tells the top frame's bridge apart.
  auto call = parse_bridge_message(text, key_, std::move(content));
  if (!call) {
    pending->answer(encode_bridge_reply(CommandOutcome::failure(call.error())));
    return TRUE;
  }
  try {
    std::thread([pending, dialogs = dialogs_, keyring = keyring_, changes = changes_, large_call,
                 call = std::move(call.value())]() mutable {
      auto reply_text = gtk::guarded("command", [&] {
        if (call.command == kFetchWebImageCommand) {
          SoupImageFetcher fetcher;
          return encode_bridge_reply(fetch_web_image_command(call.args, fetcher));
        }
        return encode_bridge_reply(run_command(call.command, call.args, *dialogs, *keyring, changes.get()));
      });
      if (reply_text.empty()) reply_text = encode_bridge_reply(CommandOutcome::failure("The command failed"));
      call.args = nullptr;
      // The reply and its script context belong to the main thread: hand over the last share.
      gtk::on_main_thread([pending = std::move(pending), reply_text = std::move(reply_text), large_call]() mutable {
        pending->answer(reply_text);
        // A listing of a large folder, or a long note written, is megabytes the process would
        // otherwise keep holding.
        if (large_call || reply_text.size() >= kLargeReply) {
          std::string().swap(reply_text);
          malloc_trim(0);
        }
      });
    }).detach();
  } catch (const std::system_error&) {
    pending->answer(encode_bridge_reply(CommandOutcome::failure("failed to spawn thread")));
  }
  return TRUE;
}

}  // namespace kavro
