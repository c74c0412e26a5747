#pragma once
// A toolkit text field that edits a std::string in place, growing it as the text grows. The hub's
// own rather than the toolkit's optional helper: that one is compiled into the packaged toolkit
// library against one standard library, so it does not link into a build with another (libc++).
#include <string>

#include <imgui.h>

namespace quenlari {

bool input_text_with_hint(const char* label, const char* hint, std::string& text, ImGuiInputTextFlags flags);

}  // namespace quenlari
