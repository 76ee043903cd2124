// Data sources and the links controls derive from.
#include "fixture.h"

namespace {

struct Link : TDataLink {
    // Held by reference and shared between links, so that one list shows the order in which
    // different links are called. It must outlive the link, which may still write to it while its
    // source is being destroyed.
    std::vector<std::string>& log;
    std::string tag;
    std::function<void()> onData;
    Link(std::vector<std::string>& l, std::string t) : log(l), tag(std::move(t)) {}
    void ActiveChanged() override { log.push_back(tag + " active=" + (Active() ? "1" : "0")); }
    void StateChanged() override { log.push_back(tag + " state"); }
    // A null field means the whole record may have changed; otherwise only that field did. The
    // hook runs after the entry is logged, so the log shows the call even if the hook frees
    // something.
    void DataChanged(TField* f) override {
        log.push_back(tag + " data" + (f ? ":" + U8(f->FieldName()) : ""));
        if (onData)
            onData();
    }
    void UpdateData() override { log.push_back(tag + " update"); }
};

TEST(DataSource, EveryLinkAndSourceHearsInOrder) {
    Items it;
    TDataSource a(&it.ds), b(&it.ds);
    std::vector<std::string> log;
    Link l1(log, "l1"), l2(log, "l2");
    l1.SetDataSource(&a);
    l2.SetDataSource(&b);
    EXPECT_EQ(log, (std::vector<std::string>{"l1 active=0", "l2 active=0"}));
    log.clear();
    // Only a has a data handler and only b a state handler, so the log has no "b data" or "a
    // state" entries.
    a.OnDataChange = [&](TDataSource*, TField* f) { log.push_back(f ? "a data:f" : "a data"); };
    b.OnStateChange = [&](TDataSource* s) {
        log.push_back(std::string("b state ") + StateName(s->State()));
    };
    it.ds.Open();
    it.ds.Edit();
    it.name->SetAsString(u"x");
    it.ds.Post();
    // Sources are served in the order they were attached, and within a source its links come
    // before its handler. Open announces active and state for one source before going on to the
    // next. Post asks the links for their pending input first, while the dataset is still in edit.
    EXPECT_EQ(log,
              (std::vector<std::string>{
                  "l1 active=1", "l1 state",     "l2 active=1",    "l2 state",     "b state browse",
                  "l1 data",     "a data",       "l2 data", // open
                  "l1 state",    "l2 state",     "b state edit",   "l1 data",      "a data",
                  "l2 data",     "l1 data:NAME", "a data:f",       "l2 data:NAME", // write
                  "l1 update",   "l2 update",                                      // post
                  "l1 state",    "l2 state",     "b state browse", "l1 data",      "a data",
                  "l2 data"}));
}

TEST(DataSource, LinksMayLeaveOrDieWhileBeingTold) {
    Items it;
    auto src = std::make_unique<TDataSource>(&it.ds);
    std::vector<std::string> log;
    auto doomed = std::make_unique<Link>(log, "doomed");
    Link killer(log, "killer"), last(log, "last");
    killer.SetDataSource(src.get());
    doomed->SetDataSource(src.get());
    last.SetDataSource(src.get());
    killer.onData = [&] { doomed.reset(); };
    // The hook already runs during Open: killer is told first and frees doomed, whose turn would
    // be next, and the round must still reach last. In the Next below the hook resets an empty
    // pointer, which does nothing.
    it.ds.Open();
    log.clear();
    it.ds.Next();
    EXPECT_EQ(log, (std::vector<std::string>{"killer data", "last data"}));
    // a handler that frees the source itself stops its round
    log.clear();
    // Freeing the source in the middle of a round detaches its links, so both log active=0, and
    // last gets no data call from the round that was cut short.
    killer.onData = [&] { src.reset(); };
    it.ds.Next();
    EXPECT_EQ(log, (std::vector<std::string>{"killer data", "killer active=0", "last active=0"}));
    EXPECT_EQ(killer.DataSource(), nullptr);
    EXPECT_EQ(last.DataSource(), nullptr);
    it.ds.Next(); // nobody left to tell
}

TEST(DataSource, DataSetFreedFirstLeavesSourceAndLinksDetached) {
    TDataSource src;
    std::vector<std::string> log;
    Link link(log, "l");
    link.SetDataSource(&src);
    {
        Items it;
        src.SetDataSet(&it.ds);
        it.ds.Open();
        // Cleared after Open, so the log holds only what the destruction of Items causes at the
        // end of this block.
        log.clear();
    }
    EXPECT_EQ(src.DataSet(), nullptr);
    EXPECT_EQ(src.State(), TDataSetState::dsInactive);
    EXPECT_EQ(log, std::vector<std::string>{"l active=0"});
    EXPECT_FALSE(link.Active());
}

TEST(DataSource, DisabledControlsHearOnceWhenEnabledAgain) {
    Items it;
    TDataSource src(&it.ds);
    Recorder rec;
    rec.Watch(src);
    it.ds.Open();
    rec.Take();
    // Disabling is counted: two calls need two EnableControls before anything is heard. The walk
    // and the Edit in between are then told as one state change and one data change, not one for
    // each move.
    it.ds.DisableControls();
    it.ds.DisableControls();
    for (it.ds.First(); !it.ds.Eof(); it.ds.Next()) {
    }
    it.ds.Edit();
    it.ds.EnableControls();
    EXPECT_TRUE(rec.Take().empty());
    EXPECT_TRUE(it.ds.ControlsDisabled());
    it.ds.EnableControls();
    EXPECT_EQ(rec.Take(), (std::vector<std::string>{"State:edit", "Data"}));
}

TEST(DataSource, EditOnlyWithAutoEdit) {
    Items it;
    TDataSource src(&it.ds);
    it.ds.Open();
    src.SetAutoEdit(false);
    // Without AutoEdit the request is ignored silently: no error, and the dataset stays in browse.
    src.Edit();
    EXPECT_EQ(it.ds.State(), TDataSetState::dsBrowse);
    src.SetAutoEdit(true);
    src.Edit();
    EXPECT_EQ(it.ds.State(), TDataSetState::dsEdit);
}

TEST(DataSource, OwnedComponentsGoWithTheirOwner) {
    std::vector<std::string> log;
    Link link(log, "l");
    auto owner = std::make_unique<TComponent>();
    // The owner deletes both components, so they are held as plain pointers and never deleted
    // here. The link is outside that ownership and must find itself detached once its source is
    // gone.
    auto* ds = new TClientDataSet(owner.get());
    ds->SetName(u"QryNmGotra");
    auto* src = new TDataSource(owner.get(), ds);
    src->SetName(u"DtsNmGotra");
    link.SetDataSource(src);
    EXPECT_EQ(owner->FindComponent(u"qrynmgotra"), ds);
    EXPECT_EQ(src->DataSet(), ds);
    owner.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
}

} // namespace
