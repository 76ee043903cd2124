/*
 * Looks up the items of one built page, by kind or by object name; a page number out of range
 * throws std::out_of_range.
 */
#include "platform/report/prepared.h"

namespace zrep {

QString PreparedReport::PageText(int page) const {
    QStringList texts;
    for (const PreparedItem& it : Pages.at(static_cast<std::size_t>(page)).Items)
        if (it.Kind == ItemKind::Text)
            texts << it.Text;
    return texts.join(QLatin1Char('\n'));
}

// The pointers refer into Pages, so changing or clearing the report invalidates them.
std::vector<const PreparedItem*> PreparedReport::ItemsOf(int page, const QString& object) const {
    std::vector<const PreparedItem*> out;
    for (const PreparedItem& it : Pages.at(static_cast<std::size_t>(page)).Items)
        if (it.Object == object)
            out.push_back(&it);
    return out;
}

} // namespace zrep
