#include "platform/web/controls/data_controls.h"

#include "platform/web/controls/controls.h"

namespace web::bound {

std::string refusedValueText() { return "This value cannot be stored here."; }

std::string errorMarkup(const FieldBinding& binding, const std::string& controlName) {
    return fieldErrorMarkup(controlName, binding.error());
}

}  // namespace web::bound
