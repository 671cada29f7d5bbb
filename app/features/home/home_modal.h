#pragma once

#include "core/ui/modal_host.h"

#include <QWidget>

// The home page's dialogs open in the window's modal layer; without one (a page shown on its own)
// they become plain dialog windows.
namespace home_modal {

inline void open(QWidget* context, QWidget* dialog) {
    if (ModalHost* host = ModalHost::of(context)) {
        host->open(dialog);
        return;
    }
    dialog->setParent(context ? context->window() : nullptr, Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
}

inline void close(QWidget* dialog) {
    if (ModalHost* host = ModalHost::of(dialog); host && host->isAncestorOf(dialog)) {
        host->close(dialog);
        return;
    }
    dialog->close();
}

} // namespace home_modal
