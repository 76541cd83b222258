#pragma once

namespace engine {
struct ViewDefinition;
}

namespace editor {

// dw_edit: one card of mp as a form, found by company name, person name or office phone
// (arguments s_dw, s_xm, s_dh, patterns for LIKE) or every card (s_all "all"), written back
// to mp by its code.
const engine::ViewDefinition& editDefinition();

} // namespace editor
