#pragma once

#include "Game.h"

#include <QDialog>
#include <QStringList>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

// "Add game…": a name, the program, its arguments and, if wished, a cover
// image. OK stays off until name and program are given; a program that
// cannot be run or a name already in the library is said so, in place.
class AddGameDialog : public QDialog
{
    Q_OBJECT

public:
    AddGameDialog(const QStringList &namesInUse, QWidget *parent = nullptr);
    // Edits a game added by hand: its fields filled in, its id kept.
    void edit(const Game &game);

    // The game as entered; valid once the dialog was accepted.
    Game game() const;

    void accept() override;

private:
    void updateOk();
    QLineEdit *addPathRow(class QFormLayout *form, const QString &label, const QString &objectName,
                          const QString &browseText, bool image);

    QStringList m_namesInUse;
    QString m_editedId;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_program = nullptr;
    QLineEdit *m_arguments = nullptr;
    QLineEdit *m_cover = nullptr;
    QLabel *m_problem = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
