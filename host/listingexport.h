#pragma once
// The listing written to a PDF file without a user, through the screen as a user prints it: the
// host has only the module's window, so it clicks the window's print entry (spbPreview) and, in
// the report preview that opens, exports to the file with the preview's own export, answering the
// preview's dialogs itself. The preview is closed afterwards.
#include "platform/core/ustring.h"
#include <QString>

class QWidget;

// Empty when the file was written; otherwise why not, in Spanish. A name without an extension is
// written with ".pdf" added, as the preview's export does (PdfFileName); `written`, when given,
// receives the file's name. Messages the screen shows on the way go through the application's
// dialog service as usual (and count as a failure when no file came of it). Needs a running
// QApplication; waits at most timeoutMs for the preview.
UnicodeString ExportListingFromScreen(QWidget* form, const QString& file, int timeoutMs = 120000,
                                      QString* written = nullptr);
