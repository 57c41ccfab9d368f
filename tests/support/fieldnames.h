#pragma once

#include <QStringList>

// The object names of the nine fields, in card field order.
inline const QStringList FieldNames = {"lineEdit",   "lineEdit_2", "lineEdit_3",
                                       "lineEdit_4", "lineEdit_5", "lineEdit_6",
                                       "lineEdit_7", "lineEdit_8", "lineEdit_9"};
