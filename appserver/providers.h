#pragma once
// The named providers of the server: which tables and columns each may read, the query it runs
// when the client sends no command text, and the table its change sets go to.
#include "appserver/sql/querycompiler.h"
#include "platform/core/ustring.h"
#include <vector>

namespace zsrv {

struct ProviderDef {
    UnicodeString Name;
    QueryGrants Grants;
    UnicodeString DefaultText;       // run when the command text is empty or blank
    const TableDef* Edits = nullptr; // where change sets go; null: read only
    // Rows that a change set writes or removes must carry the session's user code in COD_USUA.
    bool OwnRowsOnly = false;
};

// By name, letters a-z compared without case; null when the server has no such provider.
const ProviderDef* FindProvider(std::u16string_view name);
const std::vector<ProviderDef>& AllProviders();

} // namespace zsrv
