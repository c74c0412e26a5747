#include "ui/string_input.hpp"

#include <cstddef>

namespace quenlari {

namespace {

// The toolkit reports every new length before it writes the text: the string takes that length,
// so its buffer holds the text and the terminating zero.
int follow_length(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* text = static_cast<std::string*>(data->UserData);
    text->resize(static_cast<std::size_t>(data->BufTextLen));
    data->Buf = text->data();
  }
  return 0;
}

}  // namespace

bool input_text_with_hint(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags) {
  return ImGui::InputTextWithHint(label, hint, text.data(), text.capacity() + 1,
                                  flags | ImGuiInputTextFlags_CallbackResize, follow_length, &text);
}

}  // namespace quenlari
