// A Qt program of its own that loads the module as any host may: it installs no message service
// and no translation. The module's refusals still reach the user in Qt's message boxes, and
// what the module put in place for that is gone again after the unload.
#include "appserver/tests/testdb.h"
#include "module/CNmGotra.h"
#include "platform/core/application.h"
#include "platform/ui/qttranslations.h"
#include "platform/ui/tests/guiapp.h"
#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QWidget>
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

struct Shown {
    QString text;
    QStringList buttons;
};

// Answers the next message box with the button whose text is `press`, noting what it showed;
// then runs `then`.
void AnswerNextBox(Shown& shown, const QString& press, std::function<void()> then = {}) {
    WhenModal([&shown, press, then](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            ADD_FAILURE() << "a modal window that is no message box: "
                          << w->metaObject()->className();
            w->close();
            return;
        }
        shown.text = box->text();
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->buttons()) {
            shown.buttons << b->text();
            if (b->text().remove(u'&') == press)
                target = b;
        }
        if (target) {
            QTest::mouseClick(target, Qt::LeftButton);
        } else {
            ADD_FAILURE() << "no button " << press.toStdString();
            box->reject();
        }
        if (then)
            then();
    });
}

TEST(ForeignQtHost, TheModulesRefusalIsShownInAQtMessageBox) {
    GuiApp();
    ASSERT_FALSE(Application().HasDialogService());
    ASSERT_FALSE(QtTextsTranslated());
    zsrvtest::DemoServer demo(2, 1); // company 1 has convention dates under its parameters
    void* lib = dlopen(CNMGOTRA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto load = reinterpret_cast<ZOpLoadDllWFn>(dlsym(lib, "ZOpLoadDllW"));
    auto unload = reinterpret_cast<ZOpUnLoadDllFn>(dlsym(lib, "ZOpUnLoadDll"));
    ASSERT_TRUE(load && unload);

    const std::uintptr_t handle = load(0, u"local", demo.Uri.c_str(), u"", u"ANA",
                                       demo.AnaPassword.c_str(), u"1", u"", u"1.0;2026-01-01");
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    ASSERT_NE(form, nullptr);
    form->show();
    EXPECT_TRUE(Application().HasDialogService());
    EXPECT_TRUE(QtTextsTranslated()); // the host had none: the module's own

    auto* del = form->findChild<QAbstractButton*>(QStringLiteral("ZNvgdrFrm_nbDelete"));
    ASSERT_NE(del, nullptr);
    Shown confirm, refusal;
    AnswerNextBox(confirm, QStringLiteral("Aceptar"),
                  [&] { AnswerNextBox(refusal, QStringLiteral("Aceptar")); });
    QTest::mouseClick(del, Qt::LeftButton);
    EXPECT_EQ(confirm.text, QStringLiteral("¿Eliminar el registro?"));
    EXPECT_EQ(confirm.buttons,
              (QStringList{QStringLiteral("Aceptar"), QStringLiteral("Cancelar")}));
    EXPECT_EQ(refusal.text, QStringLiteral("Existen datos en el detalle. No se puede eliminar."));

    unload();
    EXPECT_FALSE(Application().HasDialogService());
    EXPECT_FALSE(QtTextsTranslated());
    dlclose(lib);
}

} // namespace
