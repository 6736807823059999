// The window framework layer in one include.
#pragma once

#include "activation.h"
#include "application.h"
#include "controls.h"
#include "dataexchange.h"
#include "dialog.h"
#include "dialogtemplate.h"
#include "dialogunits.h"
#include "graph.h"
#include "messagebox.h"
#include "propertypage.h"
#include "propertysheet.h"
#include "resources.h"
#include "trayicon.h"
#include "treeview.h"
#include "window.h"
