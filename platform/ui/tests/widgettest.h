#pragma once
// Shared pieces of the widget tests: a dialog service that records instead of showing, a
// fixture that installs it and shows a form to put controls on, and a small detail table (a
// convention date, a one-letter day type, a number of days) opened from a packet.
#include "platform/core/application.h"
#include "platform/data/clientdataset.h"
#include "platform/data/datasource.h"
#include "platform/ui/form.h"
#include "platform/ui/tests/guiapp.h"
#include "platform/core/tests/recordingdialogs.h"
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

inline std::string U8(const UnicodeString& s) {
    return ustr::ToUtf8(s);
}

// The detail rows: FEC_CONV date, TIP_DIAS one character, DIA_PERI small integer.
struct DetailData {
    DetailData() {
        ds.SetName(u"QryNmGodtr");
        fecConv = ds.AddField<TDateTimeField>(u"FEC_CONV");
        fecConv->SetDisplayLabel(u"Fecha Convención");
        tipDias = ds.AddField<TStringField>(u"TIP_DIAS");
        tipDias->SetSize(1);
        tipDias->SetDisplayLabel(u"Tipo de Días");
        diaPeri = ds.AddField<TSmallintField>(u"DIA_PERI");
        diaPeri->SetDisplayLabel(u"Días del Período");
        source.SetDataSet(&ds);
    }
    void Open(int rows = 3) {
        DataPacket p;
        p.Fields = {{u"FEC_CONV", TFieldType::ftDateTime},
                    {u"TIP_DIAS", TFieldType::ftString, 1},
                    {u"DIA_PERI", TFieldType::ftSmallint}};
        for (int i = 0; i < rows; ++i)
            p.Rows.push_back({Variant(dt::EncodeDate(2020 + i % 10, 1 + i % 12, 1 + i % 28)),
                              Variant(UnicodeString(i % 2 ? u"D" : u"F")),
                              Variant(static_cast<std::int16_t>(10 + i % 1000))});
        ds.SetData(std::move(p));
    }
    TClientDataSet ds;
    TDataSource source;
    TDateTimeField* fecConv;
    TStringField* tipDias;
    TSmallintField* diaPeri;
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiApp();
        previous_ = Application().SetDialogService(&dialogs);
        form = std::make_unique<TForm>(nullptr);
        form->SetName(u"FrmPrueba");
        form->SetBounds(100, 100, 700, 400);
    }
    void TearDown() override {
        form.reset();
        Application().SetDialogService(previous_);
    }
    // Shows the form and makes it the active window, so focus and keys behave as for a user.
    void ShowForm() {
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    QWidget* Client() const { return form->ClientArea(); }

    RecordingDialogs dialogs;
    std::unique_ptr<TForm> form;

private:
    IDialogService* previous_ = nullptr;
};
