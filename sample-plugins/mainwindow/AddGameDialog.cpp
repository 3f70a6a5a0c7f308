/*
 * Asks for a game in a form, checks it and hands it back as a Game. The constructor builds the
 * form for a new game; edit(), called after it, turns the same form into one for an existing game.
 * Each change of name or program decides whether OK is enabled, while the checks that look at the
 * disk wait for accept(). The caller reads game() once the dialog was accepted; nothing is stored
 * here.
 */
#include "AddGameDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUuid>

AddGameDialog::AddGameDialog(const QStringList &namesInUse, QWidget *parent)
    : QDialog(parent)
    , m_namesInUse(namesInUse)
{
    setObjectName(QStringLiteral("AddGameDialog"));
    setWindowTitle(tr("Add game"));
    auto *form = new QFormLayout(this);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("GameName"));
    m_name->setAccessibleName(tr("Name"));
    form->addRow(tr("&Name"), m_name);
    m_program =
        addPathRow(form, tr("&Program"), QStringLiteral("GameProgram"), tr("&Browse…"), false);
    m_arguments = new QLineEdit(this);
    m_arguments->setObjectName(QStringLiteral("GameArguments"));
    m_arguments->setAccessibleName(tr("Arguments"));
    m_arguments->setPlaceholderText(tr("As on a command line, quotes allowed"));
    form->addRow(tr("&Arguments"), m_arguments);
    m_cover =
        addPathRow(form, tr("&Cover image"), QStringLiteral("GameCover"), tr("C&hoose…"), true);
    m_cover->setPlaceholderText(tr("Optional"));

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("AddGameProblem"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    form->addRow(m_problem);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Add"));
    connect(m_buttons, &QDialogButtonBox::accepted, this, &AddGameDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &AddGameDialog::reject);
    form->addRow(m_buttons);

    // Connected only now, because updateOk reaches the OK button through m_buttons, which must
    // exist by then.
    connect(m_name, &QLineEdit::textChanged, this, &AddGameDialog::updateOk);
    connect(m_program, &QLineEdit::textChanged, this, &AddGameDialog::updateOk);
    // No textChanged has come yet, so the first state, OK disabled for empty fields, is set by
    // hand.
    updateOk();
}

// Adds a row of a line edit and a button that opens a file dialog, and returns the edit for the
// caller to keep. With image set, the dialog offers only the image formats Qt can read.
QLineEdit *AddGameDialog::addPathRow(QFormLayout *form, const QString &label,
                                     const QString &objectName, const QString &browseText,
                                     bool image)
{
    auto *row = new QHBoxLayout;
    auto *edit = new QLineEdit(this);
    edit->setObjectName(objectName);
    // The '&' marks a mnemonic and has no place in an accessible name: "&Program" becomes
    // "Program", and its button "Browse… Program".
    edit->setAccessibleName(QString(label).remove(QLatin1Char('&')));
    auto *browse = new QPushButton(browseText, this);
    browse->setAccessibleName(QString(browseText).remove(QLatin1Char('&')) + QLatin1Char(' ') +
                              edit->accessibleName());
    row->addWidget(edit, 1);
    row->addWidget(browse);
    // A label made for a row that is a layout gets no buddy, and its
    // mnemonic would show as a literal '&'.
    auto *rowLabel = new QLabel(label, this);
    rowLabel->setBuddy(edit);
    form->addRow(rowLabel, row);
    connect(browse, &QPushButton::clicked, this, [this, edit, image] {
        QString filter;
        if (image) {
            QStringList patterns;
            // Builds a filter such as "*.png *.jpg". For a program the filter stays empty and
            // files of every type are offered.
            for (const QByteArray &format : QImageReader::supportedImageFormats())
                patterns.append(QStringLiteral("*.") + QString::fromLatin1(format));
            filter = tr("Images (%1)").arg(patterns.join(QLatin1Char(' ')));
        }
        // Games live in the player's folders, not where the launcher is.
        const QString from = edit->text().trimmed().isEmpty() ? QDir::homePath() : edit->text();
        const QString chosen = QFileDialog::getOpenFileName(this, QString(), from, filter);
        // A cancelled dialog returns an empty string; what was typed before is kept.
        if (!chosen.isEmpty())
            edit->setText(chosen);
    });
    return edit;
}

// Call it before the dialog is shown. Setting name and program triggers updateOk, so OK follows
// the values filled in.
void AddGameDialog::edit(const Game &game)
{
    setWindowTitle(tr("Edit game"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Save"));
    m_editedId = game.id;
    // The game's own name must not count as taken, or saving it unchanged would be refused as a
    // duplicate.
    m_namesInUse.removeAll(game.name);
    m_name->setText(game.name);
    m_program->setText(game.program);
    // The argument my "old" save is written as "my """old""" save": the outer quotes hold the
    // spaces together, and three quotes in a row stand for one literal quote.
    QStringList quoted;
    for (const QString &argument : game.arguments) {
        // Quoted back the way splitCommand reads them.
        if (argument.isEmpty() || argument.contains(QLatin1Char(' ')) ||
            argument.contains(QLatin1Char('"')))
            quoted.append(QLatin1Char('"') +
                          QString(argument).replace(QLatin1Char('"'), QStringLiteral("\"\"\"")) +
                          QLatin1Char('"'));
        else
            quoted.append(argument);
    }
    m_arguments->setText(quoted.join(QLatin1Char(' ')));
    m_cover->setText(game.cover);
}

// Trimmed, so a field with nothing but spaces counts as empty.
void AddGameDialog::updateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(!m_name->text().trimmed().isEmpty() && !m_program->text().trimmed().isEmpty());
}

// Reached through the OK button. The dialog closes only through QDialog::accept() at the end, so a
// problem found here keeps it open with the input intact.
void AddGameDialog::accept()
{
    const QString name = m_name->text().trimmed();
    const QString program = m_program->text().trimmed();
    // Only the first problem found is told, in the order name, program, cover. An absolute program
    // path must itself be executable, any other is looked up in the PATH. The cover may be empty;
    // otherwise the format is detected from the file, and an empty format means it cannot be read
    // as an image.
    QString problem;
    if (m_namesInUse.contains(name, Qt::CaseInsensitive))
        problem = tr("A game named “%1” is already in the library.").arg(name);
    else if (QFileInfo(program).isAbsolute() ? !QFileInfo(program).isExecutable()
                                             : QStandardPaths::findExecutable(program).isEmpty())
        problem = tr("“%1” is not a program that can be run.").arg(program);
    else if (!m_cover->text().trimmed().isEmpty() &&
             QImageReader(m_cover->text().trimmed()).format().isEmpty())
        problem = tr("“%1” is not an image.").arg(m_cover->text().trimmed());
    if (!problem.isEmpty()) {
        m_problem->setText(problem);
        m_problem->show();
        return;
    }
    QDialog::accept();
}

Game AddGameDialog::game() const
{
    Game game;
    // An edited game keeps its id. For a new one each call draws another UUID, so two calls give
    // games with different ids.
    game.id = !m_editedId.isEmpty()
                  ? m_editedId
                  : QStringLiteral("manual:") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    game.name = m_name->text().trimmed();
    game.program = m_program->text().trimmed();
    // Takes off the quotes that edit() put on: -w "my save" gives the two arguments -w and my
    // save.
    game.arguments = QProcess::splitCommand(m_arguments->text());
    game.cover = m_cover->text().trimmed();
    game.addedByHand = true;
    return game;
}
