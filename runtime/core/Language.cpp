/*
 * Picks the language of the user interface and installs the matching translator in the
 * application. The UiLanguage setting comes first; when it is empty, the system locale's name is
 * used, such as "de_AT".
 */
#include "olauncher/Language.h"

#include "olauncher/OLauncher.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <QtDebug>

Language::Language() = default;
Language::~Language() = default;

Language *Language::instance()
{
    static Language language;
    return &language;
}

void Language::init()
{
    m_language = OLConfig(AppConfig::UiLanguage).toString();
    if (m_language.isEmpty())
        m_language = QLocale::system().name();

    // On a repeated init() the old translator is taken out before the assignment below destroys
    // it.
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator = std::make_unique<QTranslator>();
    // load() also tries the shorter names: orvane_de_AT, then orvane_de.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/translations");
    // If nothing loads, no translator is installed, yet language() still returns the chosen name.
    if (m_translator->load(QStringLiteral("orvane_") + m_language, folder)) {
        QCoreApplication::installTranslator(m_translator.get());
        qInfo() << "[LANGUAGE]" << m_language;
    } else {
        qInfo() << "[LANGUAGE] no translation for" << m_language;
    }
}

QString Language::language() const
{
    return m_language;
}
