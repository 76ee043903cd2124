#pragma once
// A reconcile dialog that answers for the user: the queued answers in order, then Default. It
// keeps every request and the error it came with, and installs itself while it lives.
#include "framework/reconciledialog.h"
#include <deque>
#include <vector>

class RecordingReconcileDialog : public IReconcileDialog {
public:
    RecordingReconcileDialog() { previous_ = SetReconcileDialog(this); }
    ~RecordingReconcileDialog() override { SetReconcileDialog(previous_); }
    RecordingReconcileDialog(const RecordingReconcileDialog&) = delete;
    RecordingReconcileDialog& operator=(const RecordingReconcileDialog&) = delete;

    ReconcileAnswer Ask(const ReconcileRequest& request, const UnicodeString& error) override {
        Requests.push_back(request);
        Errors.push_back(error);
        if (Answers.empty())
            return Default;
        ReconcileAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }

    static ReconcileAnswer Choose(TReconcileAction a) { return {a, {}}; }

    std::deque<ReconcileAnswer> Answers;
    ReconcileAnswer Default;
    std::vector<ReconcileRequest> Requests;
    std::vector<UnicodeString> Errors;

private:
    IReconcileDialog* previous_ = nullptr;
};
