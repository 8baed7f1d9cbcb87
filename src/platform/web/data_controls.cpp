/*
 * Builds the note shown beside a bound control: empty without a binding error, else an alert span
 * naming the control, both escaped.
 */
#include "platform/web/data_controls.h"

#include "platform/web/escape.h"

namespace web::bound {

std::string errorMarkup(const FieldBinding& binding, const std::string& controlName) {
    const std::string error = binding.error();
    if (error.empty()) return {};
    return "<span class=\"web-field-error\" role=\"alert\" data-error-for=\"" + escapeAttr(controlName) + "\">" +
           escapeHtml(error) + "</span>";
}

}  // namespace web::bound
