/*
 * Gives a test program a fixed dark look by setting the style and palette for the whole
 * application, so it needs a QApplication to exist and stays in force until something sets them
 * again.
 */
#pragma once

#include <QApplication>
#include <QPalette>

// What a dark desktop theme hands a Qt program: Fusion with a dark palette.
inline void UseDarkTheme()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    QPalette dark;
    const QColor window(45, 45, 48), base(30, 30, 32), text(230, 230, 230), mid(90, 90, 95);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, mid);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Light, mid.lighter());
    dark.setColor(QPalette::Mid, mid);
    dark.setColor(QPalette::Dark, base.darker());
    // The disabled colours have to come last: setColor without a group writes all groups, so the
    // calls above would overwrite them.
    dark.setColor(QPalette::Disabled, QPalette::WindowText, mid);
    dark.setColor(QPalette::Disabled, QPalette::Text, mid);
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, mid);
    QApplication::setPalette(dark);
}

