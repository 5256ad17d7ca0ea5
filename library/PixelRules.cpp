// placeholder until this facility lands
