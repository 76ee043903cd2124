/*
 * A code list without free typing; CodigoEntero writes to code only on success, so a failed call
 * leaves it unchanged.
 */
#include "framework/zscmbcodigo.h"

TZsCmbCodigo::TZsCmbCodigo(TComponent* owner, QWidget* parent) : TCodeComboBox(owner, parent) {
    SetStyle(TComboBoxStyle::csDropDownList);
}

bool TZsCmbCodigo::CodigoEntero(int& code) const {
    const UnicodeString text = Code();
    std::int32_t v = 0;
    if (text.empty() || !ustr::TryStrToInt(text, v))
        return false;
    code = v;
    return true;
}
