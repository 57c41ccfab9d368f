#pragma once

#include "fakereader.h"

#include <QByteArray>

// A scripted reply of the test reader: a null value or message is not written
// at all, anything else is copied byte for byte, a NUL only where it is given.
inline fake::Reply writing(int result, const QByteArray &value, const QByteArray &message = {})
{
    fake::Reply reply;
    reply.result = result;
    reply.writesValue = !value.isNull();
    reply.value = value.toStdString();
    reply.writesMessage = !message.isNull();
    reply.message = message.toStdString();
    return reply;
}
