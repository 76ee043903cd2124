/*
 * Keeps datasets, sources and links joined by plain pointers and carries a dataset's notifications
 * down to the links. A source registers itself in its dataset's list and a link in its source's
 * list, and the two ends of a pair are updated together so that a later destructor finds the other
 * side. Delivery walks a copy of the link list, because a handler may attach, detach or destroy
 * links, or even the source. The token life_ tells a running loop that the source has gone.
 */
#include "platform/data/datasource.h"
#include "platform/data/dataset_p.h"

// ---------------------------------------------------------------- TDataSource

TDataSource::~TDataSource() {
    // Dropping the token first makes the weak pointers of notifications still on the stack expire,
    // so their loops return without touching this object again.
    life_.reset();
    if (dataSet_) {
        auto& v = dataSet_->d_->sources;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        dataSet_ = nullptr;
    }
    // Links are unhooked before they are told, so inside ActiveChanged their DataSet() is null and
    // Active() is false.
    std::vector<TDataLink*> copy = links_;
    links_.clear();
    for (TDataLink* l : copy) {
        l->source_ = nullptr;
        l->ActiveChanged();
    }
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_)
        return;
    if (dataSet_) {
        auto& v = dataSet_->d_->sources;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    dataSet_ = dataSet;
    if (dataSet_)
        dataSet_->d_->sources.push_back(this);
    // on destruction there is nobody left to tell
    if (!life_)
        return;
    NotifyStateChanged(true);
    if (dataSet_ && dataSet_->Active())
        NotifyDataChanged(nullptr);
}

TDataSetState TDataSource::State() const {
    return dataSet_ ? dataSet_->State() : TDataSetState::dsInactive;
}

void TDataSource::Edit() {
    if (autoEdit_ && dataSet_ && dataSet_->State() == TDataSetState::dsBrowse)
        dataSet_->Edit();
}

// Each notification walks a copy of the links and skips those that left meanwhile; it stops when
// a handler destroyed this source.
void TDataSource::NotifyDataChanged(TField* field) {
    std::weak_ptr<char> alive = life_;
    std::vector<TDataLink*> copy = links_;
    for (TDataLink* l : copy) {
        if (alive.expired())
            return;
        // HasLink compares addresses only, so a link destroyed by an earlier handler is skipped
        // without being dereferenced.
        if (HasLink(l))
            l->DataChanged(field);
    }
    if (!alive.expired() && OnDataChange)
        OnDataChange(this, field);
}

void TDataSource::NotifyStateChanged(bool activeChanged) {
    std::weak_ptr<char> alive = life_;
    std::vector<TDataLink*> copy = links_;
    for (TDataLink* l : copy) {
        if (alive.expired())
            return;
        if (!HasLink(l))
            continue;
        if (activeChanged)
            l->ActiveChanged();
        // ActiveChanged may have destroyed the source or detached this link, so both are checked
        // again before StateChanged.
        if (alive.expired())
            return;
        if (HasLink(l))
            l->StateChanged();
    }
    if (!alive.expired() && OnStateChange)
        OnStateChange(this);
}

void TDataSource::NotifyUpdateData() {
    std::weak_ptr<char> alive = life_;
    std::vector<TDataLink*> copy = links_;
    for (TDataLink* l : copy) {
        if (alive.expired())
            return;
        if (HasLink(l))
            l->UpdateData();
    }
    if (!alive.expired() && OnUpdateData)
        OnUpdateData(this);
}

// Needs dataSet_ to be set. The pointer is cleared before the links are told, and they hear
// ActiveChanged alone, without StateChanged or the source's own handler.
void TDataSource::DataSetGone() {
    auto& v = dataSet_->d_->sources;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    dataSet_ = nullptr;
    std::weak_ptr<char> alive = life_;
    std::vector<TDataLink*> copy = links_;
    for (TDataLink* l : copy) {
        if (alive.expired())
            return;
        if (HasLink(l))
            l->ActiveChanged();
    }
}

void TDataSource::Attach(TDataLink* link) {
    links_.push_back(link);
}

void TDataSource::Detach(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
}

bool TDataSource::HasLink(TDataLink* link) const {
    return std::find(links_.begin(), links_.end(), link) != links_.end();
}

// ---------------------------------------------------------------- TDataLink

TDataLink::~TDataLink() {
    if (source_)
        source_->Detach(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == source_)
        return;
    if (source_)
        source_->Detach(this);
    source_ = source;
    if (source_)
        source_->Attach(this);
    ActiveChanged();
    if (Active())
        DataChanged(nullptr);
}

bool TDataLink::Active() const {
    TDataSet* ds = DataSet();
    return ds && ds->Active();
}

bool TDataLink::Editing() const {
    TDataSet* ds = DataSet();
    return ds && (ds->State() == TDataSetState::dsEdit || ds->State() == TDataSetState::dsInsert);
}
