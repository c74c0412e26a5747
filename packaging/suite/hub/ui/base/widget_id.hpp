#pragma once
// The toolkit's identity of a control (ImGuiID): what keyboard focus is remembered by. Kept in
// its own header so the application state can name it without the toolkit.
namespace quenlari {

using WidgetId = unsigned int;

}  // namespace quenlari
