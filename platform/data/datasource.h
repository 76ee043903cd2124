#pragma once
// Data sources and data links: how controls hear a dataset.
//
// A TDataSource points at one dataset (any number may point at the same one) and passes on three
// notifications: data changed (with the field written, or nullptr when the whole row or the rows
// changed: open, close, move, insert, edit, post, cancel, delete, refresh), state changed, and
// update data (before a post, so a control writes back what is still typed in it). Each goes first
// to the data links attached to the source, in the order they attached, then to the source's own
// handler.
//
// A control subscribes by deriving from TDataLink and setting its data source; it overrides the
// virtuals it needs. Nothing is owned: a link detaches itself when destroyed, a source detaches its
// links when destroyed, a dataset detaches its sources when destroyed (each hearing ActiveChanged).
// Links and sources may attach, detach or be destroyed while a notification is being delivered.
#include "platform/data/dataset.h"
#include <functional>
#include <memory>
#include <vector>

class TDataSource;
class TDataLink;

using TDataChangeEvent = std::function<void(TDataSource* Sender, TField* Field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource* Sender)>;

// A component: Name and Tag are TComponent's; an owner, when given, frees it.
class TDataSource : public TComponent {
public:
    explicit TDataSource(TComponent* owner = nullptr) : TComponent(owner) {}
    explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
    TDataSource(TComponent* owner, TDataSet* dataSet) : TComponent(owner) { SetDataSet(dataSet); }
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Links hear ActiveChanged and data changed (no field) when the dataset is replaced.
    void SetDataSet(TDataSet* dataSet);
    // Inactive when there is no dataset.
    TDataSetState State() const;
    // Whether a control may put the dataset in edit when the user starts typing.
    bool AutoEdit() const { return autoEdit_; }
    void SetAutoEdit(bool v) { autoEdit_ = v; }
    // Puts the dataset in edit when AutoEdit and browsing; nothing otherwise.
    void Edit();

    TDataChangeEvent OnDataChange;
    TDataSourceNotifyEvent OnStateChange;
    TDataSourceNotifyEvent OnUpdateData;

private:
    friend class TDataSet;
    friend class TDataLink;
    void NotifyDataChanged(TField* field);
    void NotifyStateChanged(bool activeChanged);
    void NotifyUpdateData();
    void DataSetGone();
    void Attach(TDataLink* link);
    void Detach(TDataLink* link);
    bool HasLink(TDataLink* link) const;

    TDataSet* dataSet_ = nullptr;
    bool autoEdit_ = true;
    std::vector<TDataLink*> links_;
    std::shared_ptr<char> life_ = std::make_shared<char>(); // outlives this while notifying
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return source_; }
    // Attaches to `source` (nullptr detaches); the link hears ActiveChanged and, when the dataset
    // is open, data changed with no field.
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const { return source_ ? source_->DataSet() : nullptr; }
    bool Active() const;  // the dataset exists and is open
    bool Editing() const; // the dataset is in edit or insert

protected:
    friend class TDataSource;
    // The dataset opened or closed, or the link now reaches another dataset (or none).
    virtual void ActiveChanged() {}
    // Any change of the dataset's state (after ActiveChanged when it opened or closed).
    virtual void StateChanged() {}
    // `field` written, or nullptr when the row shown or the rows changed.
    virtual void DataChanged(TField* /*field*/) {}
    // A post is about to happen: write back what the control still holds.
    virtual void UpdateData() {}

private:
    TDataSource* source_ = nullptr;
};
