#pragma once

#include <QStringList>

// The text items of the simulated reader's built-in card, in card field order.
inline const QStringList SampleCardItems = {"李示例",
                                            "女",
                                            "汉",
                                            "19900307",
                                            "示例省演示市样本区测试路88号",
                                            "990101199003071245",
                                            "演示市公安局样本分局",
                                            "20200815",
                                            "20400815"};
