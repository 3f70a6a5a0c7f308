#pragma once

#include "OLauncherExport.h"

#include <QString>

#include <memory>

class QTranslator;

// Chooses the UI language (configuration value, else the system locale) and
// installs the matching translation translations/orvane_<language>.qm next to
// the executable when there is one.
class OLAUNCHER_EXPORT Language
{
public:
    static Language *instance();
    void init();
    // The chosen language, e.g. "de" or "en_US"; empty before init().
    QString language() const;

private:
    Language();
    ~Language();

    QString m_language;
    std::unique_ptr<QTranslator> m_translator;
};
